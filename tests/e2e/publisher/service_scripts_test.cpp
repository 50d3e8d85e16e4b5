// service/start and service/stop over a published site: TLS from the site's
// own certificate authority, HEAD and byte ranges, the key/value mapping,
// no caching of the answers, and nothing left running after the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/signing/release_checks.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/logic/signing/signed_comment.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_https_server.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Answer;
using publisher_test::Fetch;
using publisher_test::Publish;
using publisher_test::RunResult;
using publisher_test::RunShell;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;

// Runs the start and stop scripts through the shell and checks their exit status, what they print
// and what nginx then answers over HTTPS. A test that serves publishes a site in a temporary
// folder, opens it to the nginx workers, starts the service and stops it again. LineValue takes
// the base URL, certificate paths and pid from the script's output, as the text after a key up to
// the end of that line, or an empty string if the key is absent. Those values then feed Fetch and
// kill. Between runs the service keeps its state in a folder beside the site, named after it with
// ".service" added.
std::string LineValue(const std::string& output, const std::string& key) {
  const size_t at = output.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + key.size();
  // On a last line without a newline, find returns npos; the count is then far too large, and
  // substr cuts it to the end of the output.
  return output.substr(start, output.find('\n', start) - start);
}

// The path comes back already quoted for the shell, so callers append arguments to it and quote
// only those.
std::string Script(const char* name) { return ShellQuote(std::string(VEQ_SOURCE_DIR) + "/service/" + name); }

TEST(ServiceScripts, ServeAPublishedSiteAndStopByPid) {
  TempFolder work;
  const std::string site = work.path() + "site";
  // The port is picked before init because the base URL written into the site contains it, and
  // start is later run without --port.
  const int port = testing_support::UnusedLoopbackPort();
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(Publish({"init", site, "--base-url", base}).status, 0);
  // One file of 5000 equal bytes: the Content-Length and range checks below count on that size.
  WriteTree(work.path() + "game/", {{"a.bin", std::string(5000, 'a')}});
  ASSERT_EQ(Publish({"full", work.path() + "game", "--version", "1.0.0", "--site", site}).status, 0);
  const RunResult verify = Publish({"verify", site});
  ASSERT_EQ(verify.status, 0) << verify.output;
  // A dot folder like that of a publish still under way. It is made after verify, so verify sees
  // only the published files, and it must answer 404 below.
  fs::create_directories(site + "/.staging-test");
  publisher_test::WriteTree(site + "/.staging-test/", {{"x", "in progress"}});
  // Comes after the last write to the site and before start, which refuses a site its workers
  // cannot enter.
  testing_support::LetServiceWorkersIn(site);

  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site));
  ASSERT_EQ(start.status, 0) << start.output;
  EXPECT_EQ(LineValue(start.output, "base URL: "), base);  // the port the site was published for
  const std::string authority = LineValue(start.output, "certificate authority: ");
  // The site path has no trailing slash, so adding ".service" names a sibling of the site, not a
  // folder inside what is served.
  EXPECT_EQ(authority, site + ".service/ca/ca.pem");
  // std::stoi throws on an empty string, so a missing pid line fails the test here.
  const int pid = std::stoi(LineValue(start.output, "pid: "));
  // kill takes zero and negative numbers as process groups, so the pid must be positive before it
  // is probed after the stop.
  ASSERT_GT(pid, 0);

  const Answer versionInfo = Fetch(base + "/api/get-version-info-prod", authority);
  EXPECT_EQ(versionInfo.status, 200);
  EXPECT_EQ(versionInfo.body, ReadBytes(site + "/api/get-version-info-prod"));
  // What changes with a publish is asked for again by every cache, cheaply.
  EXPECT_NE(versionInfo.headers.find("Cache-Control: no-cache\r\n"), std::string::npos) << versionInfo.headers;
  // With these validators a cache can ask whether its copy is still current and get a 304 without
  // the body.
  EXPECT_NE(versionInfo.headers.find("ETag: "), std::string::npos) << versionInfo.headers;
  EXPECT_NE(versionInfo.headers.find("Last-Modified: "), std::string::npos) << versionInfo.headers;

  // The value of k picks a file under api/kv.
  const Answer kv = Fetch(base + "/api/get-kv?k=dire_command", authority);
  EXPECT_EQ(kv.body, ReadBytes(site + "/api/kv/dire_command"));
  EXPECT_NE(kv.headers.find("Cache-Control: no-cache\r\n"), std::string::npos) << kv.headers;
  // A bad key is refused with 400 before it can become a path. Joined as it stands,
  // "../get-version-info-prod" would give api/kv/../get-version-info-prod, which is a real file.
  // "a.b" shows that a dot alone is enough to be refused.
  for (const char* key : {"../get-version-info-prod", "..%2fget-server-list", "a.b", ""})
    EXPECT_EQ(Fetch(base + "/api/get-kv?k=" + key, authority).status, 400) << key;
  EXPECT_EQ(Fetch(base + "/.staging-test/x", authority).status, 404);
  // Seen from the site's root, this path names the authority's private key in the sibling folder.
  EXPECT_EQ(Fetch(base + "/../site.service/ca/ca.key", authority).status, 404);

  const std::string part = "/full/10000/VEQ_Full_10000.000";
  // The third argument asks for HEAD: the headers must describe the whole file while the body
  // stays empty.
  const Answer head = Fetch(base + part, authority, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.headers.find("Content-Length: 5000"), std::string::npos) << head.headers;
  EXPECT_TRUE(head.body.empty());
  // A release's files never change under their paths: kept for a year.
  const std::string lasting = "Cache-Control: public, max-age=31536000, immutable\r\n";
  EXPECT_NE(head.headers.find(lasting), std::string::npos) << head.headers;
  EXPECT_NE(Fetch(base + "/full/10000/fileList_full.txt", authority).headers.find(lasting), std::string::npos);
  EXPECT_NE(Fetch(base + "/promo/default.png", authority).headers.find(lasting), std::string::npos);
  // The query must not disturb the file lookup or the range. Both ends of a range count, so 0-1 is
  // two bytes.
  const Answer probe = Fetch(base + part + "?timestamp=1700000000", authority, false, "0-1");
  EXPECT_EQ(probe.status, 206);
  EXPECT_EQ(probe.body, "aa");
  const Answer tail = Fetch(base + part, authority, false, "4990-5000");  // one past the end, as the launcher asks
  EXPECT_EQ(tail.status, 206);
  // The end is cut to the last byte, 4999, so ten bytes come back as a 206 and not a 416.
  EXPECT_NE(tail.headers.find("Content-Range: bytes 4990-4999/5000"), std::string::npos) << tail.headers;

  // A second start on a running site gives status 1, apart from the 2 that bad arguments give.
  const RunResult again = RunShell(Script("start") + " " + ShellQuote(site));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already served"), std::string::npos) << again.output;

  const std::string caBefore = ReadBytes(authority);
  ASSERT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  // Signal 0 only asks whether the process exists, so stop must not return before nginx has
  // exited.
  EXPECT_NE(::kill(pid, 0), 0) << "nginx is still running";
  EXPECT_FALSE(fs::exists(site + ".service/run/nginx.pid"));
  // Status 0 is no HTTP status: it stands for a request that got no answer.
  EXPECT_EQ(Fetch(base + "/api/get-version-info-prod", authority).status, 0);

  // A second start keeps the certificate authority that players already trust.
  const RunResult restart = RunShell(Script("start") + " " + ShellQuote(site) + " --port " +
                                     std::to_string(testing_support::UnusedLoopbackPort()));
  ASSERT_EQ(restart.status, 0) << restart.output;
  EXPECT_EQ(ReadBytes(authority), caBefore);
  const std::string otherBase = LineValue(restart.output, "base URL: ");
  // --port overrides the port the site was published for, and the printed base URL follows it.
  EXPECT_NE(otherBase, base);
  EXPECT_EQ(Fetch(otherBase + "/api/get-kv?k=dire_command", authority).status, 200);

  // Another site is not served on a port this one holds: it would take
  // some of this site's players.
  const std::string otherSite = work.path() + "other";
  // Built by hand with a single key. Its text differs from the first site's, so an answer from the
  // wrong server would show in the loop below.
  fs::create_directories(otherSite + "/api/kv");
  WriteBytes(otherSite + "/api/kv/dire_command", "another site");
  testing_support::LetServiceWorkersIn(otherSite);
  // The last colon of the base URL stands before the port; the earlier one belongs to "https:".
  const RunResult taken = RunShell(Script("start") + " " + ShellQuote(otherSite) + " --port " +
                                   otherBase.substr(otherBase.rfind(':') + 1));
  EXPECT_EQ(taken.status, 1) << taken.output;
  EXPECT_NE(taken.output.find("in use"), std::string::npos) << taken.output;
  // If two servers shared the port, the system could spread connections between them, and a single
  // fetch might reach the right one by luck.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Fetch(otherBase + "/api/get-kv?k=dire_command", authority).body,
              ReadBytes(site + "/api/kv/dire_command"));
  }
  // Runs only if the start went through against expectation, so that no second nginx outlives the
  // test.
  if (taken.status == 0) RunShell(Script("stop") + " " + ShellQuote(otherSite));
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  EXPECT_NE(::kill(std::stoi(LineValue(restart.output, "pid: ")), 0), 0);
}

TEST(ServiceScripts, ServeWithTheOperatorsCertificate) {
  const testing_support::TestCertificates& certificates = testing_support::GetTestCertificates();
  TempFolder work;
  const std::string site = work.path() + "site";
  // Published for port 443, which ordinary users often may not bind; --port below serves it
  // elsewhere.
  ASSERT_EQ(Publish({"init", site, "--base-url", "https://localhost:443"}).status, 0);
  testing_support::LetServiceWorkersIn(site);
  const std::string port = std::to_string(testing_support::UnusedLoopbackPort());
  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site) + " --port " + port + " --cert " +
                                   ShellQuote(certificates.loopback.cert) + " --key " +
                                   ShellQuote(certificates.loopback.key));
  ASSERT_EQ(start.status, 0) << start.output;
  // The key does not match a "certificate authority: " line, because the colon must follow
  // "certificate" directly.
  EXPECT_EQ(LineValue(start.output, "certificate: "), certificates.loopback.cert);
  EXPECT_FALSE(fs::exists(site + ".service/ca"));  // no authority of its own was made
  // The client is given the test authority here, not one from the service folder, so the answer
  // depends on the operator's certificate being the one presented.
  EXPECT_EQ(Fetch("https://127.0.0.1:" + port + "/api/get-kv?k=dire_command", certificates.authority).body,
            ReadBytes(site + "/api/kv/dire_command"));
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);
  EXPECT_NE(::kill(std::stoi(LineValue(start.output, "pid: ")), 0), 0);
}

// The signed demo through the service: the signatures and sums arrive as
// text, those of the answers stored nowhere and those of the lists
// revalidated each time, and what arrives verifies with the logic and with
// minisign under the key line the demo prints.
TEST(ServiceScripts, TheSignedDemoVerifiesThroughTheService) {
  TempFolder work;
  const std::string out = work.path() + "demo";
  const std::string port = std::to_string(testing_support::UnusedLoopbackPort());
  const RunResult publish = RunShell(ShellQuote(std::string(VEQ_SOURCE_DIR) + "/scripts/demo_publish.sh") + " " +
                                     ShellQuote(VEQ_BINARY_DIR) + " " + ShellQuote(out) + " " + port + " --signed");
  ASSERT_EQ(publish.status, 0) << publish.output;
  EXPECT_NE(publish.output.find("verify: ok"), std::string::npos) << publish.output;
  EXPECT_NE(publish.output.find("signatures: sequence "), std::string::npos) << publish.output;
  // The same line serves twice: parsed into keys for the logic here, and handed to minisign with
  // -P at the end.
  const std::string pin = LineValue(publish.output, "signing_keys = ");
  std::string error;
  const std::optional<std::vector<logic::PublicKey>> keys = logic::ParseKeyList(pin, &error);
  ASSERT_TRUE(keys) << error << "\n" << publish.output;
  const std::string site = out + "/site";
  // The secret key is nowhere the service reaches.
  const std::string secret = ReadBytes(out + "/keys/demo.key");
  // The iterator throws on a missing folder, so the demo must already have left both. Whole files
  // are compared, so a copy of the key is found under any name.
  for (const std::string& served : {site, site + ".service"}) {
    for (const auto& entry : fs::recursive_directory_iterator(served)) {
      if (entry.is_regular_file()) {
        EXPECT_NE(ReadBytes(entry.path().string()), secret) << entry.path();
      }
    }
  }

  testing_support::LetServiceWorkersIn(site);
  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site));
  ASSERT_EQ(start.status, 0) << start.output;
  const std::string base = LineValue(start.output, "base URL: ");
  const std::string authority = LineValue(start.output, "certificate authority: ");
  const std::string info = "/api/get-version-info-prod";
  const std::string list = "/full/10000/fileList_full.txt";
  // Bodies are kept by path, so the checks after the stop work on what came over the wire, not on
  // the files on disk.
  std::map<std::string, std::string> fetched;
  // Each path with the Cache-Control it must carry. The list is immutable while its signature and
  // sums in the same folder are not, so the folder alone cannot decide the rule.
  for (const auto& [path, cache] : std::vector<std::pair<std::string, std::string>>{
           {info, "no-cache"},
           {info + ".minisig", "no-cache"},
           {"/api/kv/dire_command.minisig", "no-cache"},
           {list, "public, max-age=31536000, immutable"},
           {list + ".minisig", "no-cache"},
           {list + ".sums", "no-cache"},
           {list + ".sums.minisig", "no-cache"}}) {
    const Answer answer = Fetch(base + path, authority);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.body, ReadBytes(site + path)) << path;
    EXPECT_NE(answer.headers.find("Content-Type: text/plain"), std::string::npos) << path << "\n" << answer.headers;
    if (!cache.empty()) {
      // The closing line break makes the match cover the whole value, so an extra directive after
      // it would fail.
      EXPECT_NE(answer.headers.find("Cache-Control: " + cache + "\r\n"), std::string::npos)
          << path << "\n" << answer.headers;
    }
    fetched[path] = answer.body;
  }
  // Stopped before the first ASSERT on the fetched data: a failing ASSERT leaves the test at once
  // and would otherwise leave nginx running.
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);

  const std::optional<std::string> infoComment =
      logic::VerifiedTrustedComment(*keys, fetched[info + ".minisig"], fetched[info], &error);
  ASSERT_TRUE(infoComment) << error;
  const std::optional<logic::SignedComment> release = logic::ParseSignedComment(*infoComment, &error);
  ASSERT_TRUE(release) << error;
  // substr(1) drops the leading slash of the URL path, giving "api/get-version-info-prod", the
  // form the check is asked about.
  const logic::ReleaseDecision accepted =
      logic::JudgeVersionInfo(*release, info.substr(1), std::nullopt, static_cast<int64_t>(std::time(nullptr)));
  EXPECT_EQ(accepted.verdict, logic::ReleaseVerdict::Accept) << accepted.reason;
  ASSERT_TRUE(logic::VerifiedTrustedComment(*keys, fetched[list + ".minisig"], fetched[list], &error)) << error;
  // The release was read from the signature on the version info, so accepting the list's SHA-256
  // against it ties the two files together.
  EXPECT_EQ(logic::JudgeFileList(*release, std::nullopt, logic::Sha256Hex(fetched[list])).verdict,
            logic::ListVerdict::Accept);
  // One added space must break the signature.
  EXPECT_FALSE(logic::VerifiedTrustedComment(*keys, fetched[list + ".minisig"], fetched[list] + " ", nullptr));

  // minisign takes the same bytes under the same key line.
  for (const std::string& path : {info, list, list + ".sums"}) {
    // The same name is reused on each round. minisign looks for the signature at the file's name
    // plus ".minisig", so both are rewritten together.
    const std::string file = work.path() + "fetched";
    WriteBytes(file, fetched[path]);
    WriteBytes(file + ".minisig", fetched[path + ".minisig"]);
    const RunResult check = RunShell("minisign -V -m " + ShellQuote(file) + " -P " + ShellQuote(pin));
    EXPECT_EQ(check.status, 0) << path << ": " << check.output;
    // The signature stays and only the data changes, which shows that the pass above depended on
    // the content.
    WriteBytes(file, fetched[path] + "x");
    EXPECT_NE(RunShell("minisign -V -m " + ShellQuote(file) + " -P " + ShellQuote(pin)).status, 0) << path;
  }
}

// Players add the local authority to what they trust: it may sign for this
// machine's loopback names only, sign no further authority, and it ends
// within a year.
TEST(ServiceScripts, TheLocalAuthorityCanOnlySignForLoopback) {
  TempFolder work;
  const std::string site = work.path() + "site";
  ASSERT_EQ(Publish({"init", site, "--base-url", "https://127.0.0.1:8443"}).status, 0);
  testing_support::LetServiceWorkersIn(site);
  const std::string port = std::to_string(testing_support::UnusedLoopbackPort());
  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site) + " --port " + port);
  ASSERT_EQ(start.status, 0) << start.output;
  // The service can stop right away: the checks below read only the files it leaves in its folder.
  EXPECT_EQ(RunShell(Script("stop") + " " + ShellQuote(site)).status, 0);

  const std::string ca = ShellQuote(site + ".service/ca/ca.pem");
  const RunResult text = RunShell("openssl x509 -noout -text -in " + ca);
  ASSERT_EQ(text.status, 0) << text.output;
  // pathlen:0 lets the authority sign server certificates but no further authority. The full mask
  // narrows the permitted range to the single address 127.0.0.1. "critical" makes a verifier that
  // does not understand the constraint reject the certificate.
  for (const char* piece : {"CA:TRUE, pathlen:0", "X509v3 Name Constraints: critical", "Permitted:",
                            "IP:127.0.0.1/255.255.255.255", "DNS:localhost"})
    EXPECT_NE(text.output.find(piece), std::string::npos) << piece << "\n" << text.output;
  // -checkend succeeds if the certificate is still valid after that many seconds. Passing at 364
  // days (31449600) and failing at 367 (31708800) puts the expiry between the two.
  EXPECT_EQ(RunShell("openssl x509 -noout -checkend " + std::to_string(364 * 86400) + " -in " + ca).status, 0);
  EXPECT_NE(RunShell("openssl x509 -noout -checkend " + std::to_string(367 * 86400) + " -in " + ca).status, 0);

  // Its own server certificate passes; one it signs for another name does not.
  const RunResult own = RunShell("openssl verify -CAfile " + ca + " " + ShellQuote(site + ".service/tls/server.pem"));
  EXPECT_EQ(own.status, 0) << own.output;
  const std::string dir = work.path();
  // CA:FALSE makes this an ordinary server certificate, so the name is what sets it apart from
  // what the authority may sign.
  WriteBytes(dir + "other.ext", "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n");
  // Makes a key and a request, signs the request with the authority's real key, then verifies the
  // result. The serial file is named so that it lands in the work folder and not beside the
  // authority.
  const RunResult other = RunShell(
      "cd " + ShellQuote(dir) + " && openssl req -newkey rsa:2048 -nodes -subj /CN=other.example -keyout other.key"
      " -out other.csr 2>&1 && openssl x509 -req -in other.csr -CA " + ca + " -CAkey " +
      ShellQuote(site + ".service/ca/ca.key") + " -CAcreateserial -CAserial other.srl -days 2 -extfile other.ext"
      " -out other.pem 2>&1 && openssl verify -CAfile " + ca + " other.pem");
  EXPECT_NE(other.status, 0) << other.output;
  // A failure in any step of the chain gives a non-zero status, so the message is checked too: the
  // refusal must be about the name.
  EXPECT_NE(other.output.find("permitted subtree violation"), std::string::npos) << other.output;
}

// Root's nginx hands its workers to an unprivileged user, and a site that
// user cannot enter is refused with the reason instead of served as 404s.
TEST(ServiceScripts, RootsWorkersMustBeAbleToEnterTheSite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands its workers to another user";
  TempFolder work;  // private: no other user may enter it
  const std::string site = work.path() + "site";
  // LetServiceWorkersIn is left out here, since the refusal depends on the folder staying closed.
  ASSERT_EQ(Publish({"init", site, "--base-url", "https://127.0.0.1:8443"}).status, 0);
  const RunResult start = RunShell(Script("start") + " " + ShellQuote(site) + " --port " +
                                   std::to_string(testing_support::UnusedLoopbackPort()));
  EXPECT_EQ(start.status, 1) << start.output;
  EXPECT_NE(start.output.find("the workers run as nobody, who cannot enter " + site), std::string::npos)
      << start.output;
  // The refusal has to come before nginx is launched, so no pid file may appear.
  EXPECT_FALSE(fs::exists(site + ".service/run/nginx.pid"));
  // Workers running as root could enter the closed folder, so that way round the check is refused
  // with a message of its own.
  const RunResult asRoot = RunShell("SERVICE_USER=root " + Script("start") + " " + ShellQuote(site));
  EXPECT_EQ(asRoot.status, 1) << asRoot.output;
  EXPECT_NE(asRoot.output.find("may not run as root"), std::string::npos) << asRoot.output;
  RunShell(Script("stop") + " " + ShellQuote(site));  // nothing to stop unless a start went through
}

// Status 2 marks a wrong call, as opposed to the 1 of a start that cannot go ahead: a missing
// folder, a port that is not a number, --cert without --key, and stop without a site.
TEST(ServiceScripts, RefuseBadArguments) {
  TempFolder work;
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path() + "missing")).status, 2);
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path()) + " --port x").status, 2);
  EXPECT_EQ(RunShell(Script("start") + " " + ShellQuote(work.path()) + " --cert only.pem").status, 2);
  EXPECT_EQ(RunShell(Script("stop")).status, 2);
}

}  // namespace
