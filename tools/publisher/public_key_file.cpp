// The public key's file, which every build reads and writes (no secret
// key is needed for it).
#include <fstream>
#include <sstream>

#include "tools/publisher/publish_error.h"
#include "tools/publisher/signing_key.h"

namespace publisher {

std::string PublicKeyFileText(const logic::PublicKey& key) {
  return "untrusted comment: minisign public key " + logic::KeyIdText(key.keyId) + "\n" + logic::PublicKeyLine(key) +
         "\n";
}

logic::PublicKey ReadPublicKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PublishError("cannot read the public key " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  const std::optional<logic::PublicKey> key = logic::ParsePublicKey(text.str(), &error);
  if (!key) throw PublishError(path + ": " + error);
  return *key;
}

}  // namespace publisher
