// The promotional picture panel. Not built yet.
#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"

void TForm2::LoadPromoImage(const std::string& url) {
  (void)url;
  ReportNotBuilt("LoadPromoImage");
}
