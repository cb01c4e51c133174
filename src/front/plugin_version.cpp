// The version of tovrek that a front plugin was built with, linked into each
// plugin (not into tovrek) for the loader to compare with its own.
#include "front/plugin_entry.h"

extern "C" [[gnu::visibility("default")]] const char tovrek_front_plugin_version[] = TOVREK_VERSION;
