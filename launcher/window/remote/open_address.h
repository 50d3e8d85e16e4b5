#pragma once
// Opening an address that the update service sent (the first-installation
// page, the promotional picture's page) in the player's browser.
#ifdef VEQ_LOGIC_LIBRARY
#error "A window file's header: the launcher's logic reports through return values."
#endif
#include "platform/rtl/strings.h"

// Only http:// and https:// addresses reach the desktop's opener; anything
// else (a file, a program, another scheme) is refused with a line in
// ComboError.log. True when the address was handed over.
bool OpenServiceAddress(const UnicodeString& address);
