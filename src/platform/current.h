// The live instance of a folder's state. Whoever owns the folder makes it:
// the shell once for the program's run, a test once for each case. The
// folder's functions act on the newest instance alive, and on a process-wide
// one when nobody made any (tools, code that runs before the shell).
#pragma once

namespace ups {

template <class T>
class Current {
public:
    static T& get()
    {
        if (!top_)
            fallback();  // its construction makes it the current one
        return static_cast<T&>(*top_);
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

protected:
    Current() : below_(top_) { top_ = this; }
    ~Current()
    {
        // An owner may make the new one before dropping the old: unlink
        // wherever this one is, not only from the top.
        if (top_ == this) {
            top_ = below_;
            return;
        }
        for (Current* c = top_; c; c = c->below_)
            if (c->below_ == this) {
                c->below_ = below_;
                return;
            }
    }

private:
    static T& fallback()
    {
        static T instance;
        return instance;
    }
    Current* below_;
    static inline Current* top_ = nullptr;
};

}  // namespace ups
