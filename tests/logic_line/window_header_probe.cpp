// Built as the logic library is built, this file must not compile: the
// window's header refuses the logic.
#include "launcher/window/core/downloaddemo.h"
