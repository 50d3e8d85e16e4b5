#pragma once
// Handles a program must give up before it hands over to another one (the
// Windows stand-in for a process replacing itself): the named mutexes, which
// would otherwise keep the next launcher from starting.

namespace os::win {

void CloseHeldMutexes();

}  // namespace os::win
