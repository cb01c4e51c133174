// A stand-in window plugin from another build of tovrek: built for the
// version STAND_IN_VERSION, or without one as before plugins named theirs.
// Its entry must never be called.
#include <cstdlib>

#ifdef STAND_IN_VERSION
extern "C" const char tovrek_front_plugin_version[] = STAND_IN_VERSION;
#endif

extern "C" void tovrek_make_window_console() { std::abort(); }
