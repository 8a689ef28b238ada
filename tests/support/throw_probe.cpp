// Preloaded into a program under test: says on stderr where each
// std::bad_alloc is thrown ("bad_alloc thrown in <module>", the first frame
// outside the C++ library), then throws it as usual. Lets a test tell a
// refused allocation inside a plug-in from one in the host.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

extern "C" [[noreturn]] __attribute__((visibility("default"))) void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (type && *type == typeid(std::bad_alloc)) {
        void* frames[16];
        const int n = backtrace(frames, 16);
        const char* where = "?";
        Dl_info mine{};
        dladdr(reinterpret_cast<void*>(&__cxa_throw), &mine);
        for (int k = 0; k < n; ++k) {
            Dl_info info{};
            if (!dladdr(frames[k], &info) || !info.dli_fname) continue;
            if (mine.dli_fname && std::strcmp(info.dli_fname, mine.dli_fname) == 0) continue;
            if (std::strstr(info.dli_fname, "libstdc++")) continue;
            where = info.dli_fname;
            break;
        }
        std::fprintf(stderr, "bad_alloc thrown in %s\n", where);
    }
    real(object, type, destroy);
    __builtin_unreachable();
}
