// The libsane function that a preloaded test shim stands in front of.
#pragma once

#include <dlfcn.h>

// pushscan opens libsane from its scanning module, outside the global scope
// where RTLD_NEXT looks: the library is asked by name first.
template <typename F>
F RealSane(const char* name) {
  void* sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_NOLOAD);
  void* found = sane != nullptr ? dlsym(sane, name) : nullptr;
  return reinterpret_cast<F>(found != nullptr ? found : dlsym(RTLD_NEXT, name));
}
