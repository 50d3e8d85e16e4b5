// The promotional picture panel; it comes with the window.
#include "launcher/core/downloaddemo.h"

void TForm2::LoadPromoImage(const std::string& url) { (void)url; }
