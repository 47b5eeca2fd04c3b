// A shared library opened when first needed rather than mapped at start-up,
// its functions looked up by name. It counts as there only when every
// function asked for was found; otherwise error() says what was missing.
#pragma once

#include <dlfcn.h>
#include <string>

namespace ups {

class LateLibrary {
public:
    explicit LateLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)), ok_(handle_)
    {
        if (!handle_) {
            const char* why = ::dlerror();
            error_ = why ? why : soname;
        }
    }

    template <class Fn>
    void find(Fn& fn, const char* name)
    {
        fn = handle_ ? reinterpret_cast<Fn>(::dlsym(handle_, name)) : nullptr;
        if (!fn && ok_)
            error_ = std::string(name) + " is not in the library";
        ok_ = ok_ && fn;
    }
    bool ok() const { return ok_; }
    // The loader's reason, or the first function not found.
    const std::string& error() const { return error_; }

private:
    void* handle_;
    bool ok_;
    std::string error_;
};

}  // namespace ups
