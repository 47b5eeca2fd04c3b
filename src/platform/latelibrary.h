// A shared library opened when first needed rather than mapped at start-up,
// its functions looked up by name. It counts as there only when every
// function asked for was found.
#pragma once

#include <dlfcn.h>

namespace ups {

class LateLibrary {
public:
    explicit LateLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)), ok_(handle_) { }

    template <class Fn>
    void find(Fn& fn, const char* name)
    {
        fn = handle_ ? reinterpret_cast<Fn>(::dlsym(handle_, name)) : nullptr;
        ok_ = ok_ && fn;
    }
    bool ok() const { return ok_; }

private:
    void* handle_;
    bool ok_;
};

}  // namespace ups
