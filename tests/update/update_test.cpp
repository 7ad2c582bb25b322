#include "app/update.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <filesystem>
#include <iostream>

#include "app/app.hpp"
#include "app/base64.hpp"
#include "app/minisign.hpp"
#include "base/files.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "update/signing_tools.hpp"
#include "update/update_server.hpp"
#include "webview/context.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// The public half of a secret key, as the key pair's public file holds it.
minisign::PublicKey public_key_of(const minisign::SecretKey& key) {
  minisign::PublicKey pub;
  pub.id = key.id;
  crypto_sign_ed25519_sk_to_pk(pub.key.data(), key.key.data());
  return pub;
}

TEST(Versions, StrictSemanticVersionPrecedence) {
  // Each is older than the next.
  const char* ordered[] = {"0.2.9",        "0.3.0-alpha",   "0.3.0-alpha.1", "0.3.0-alpha.beta",
                           "0.3.0-beta.2", "0.3.0-beta.11", "0.3.0-rc.1",    "0.3.0",
                           "0.3.1",        "0.10.0",        "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_EQ(compare_versions(*a, *b), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare_versions(*b, *a), 1);
  }
  EXPECT_EQ(compare_versions(*parse_version("0.3.0+build.7"), *parse_version("0.3.0")), 0);
  for (const char* bad : {"", "0.3", "0.3.0.1", "v0.4.0", "0.04.0", "0.4.0-", "0.4.0-01", "0.4.0+",
                          "1.0.0-a..b", " 0.4.0", "0.4.0 ", "99999999999999999999.0.0", "0.4.x"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Minisign, SignedFilesVerifyAndEveryAlterationIsRefused) {
  const auto keys = minisign::generate_key_pair(std::nullopt);
  auto secret = minisign::parse_secret_key(keys.secret_file, std::nullopt);
  ASSERT_TRUE(secret) << secret.error();
  auto pub = minisign::parse_public_key(keys.public_file);
  ASSERT_TRUE(pub);
  const std::string sig = minisign::sign(*secret, "payload", "timestamp:1\tfile:x\thashed");
  EXPECT_EQ(minisign::verify(*pub, sig, "payload").value_or("refused"), "timestamp:1\tfile:x\thashed");
  EXPECT_FALSE(minisign::verify(*pub, sig, "payloaD"));

  // An encrypted key needs its password; a wrong one is told apart by the checksum.
  const auto locked = minisign::generate_key_pair("correct horse");
  EXPECT_FALSE(minisign::parse_secret_key(locked.secret_file, std::nullopt));
  EXPECT_FALSE(minisign::parse_secret_key(locked.secret_file, "wrong horse"));
  auto unlocked = minisign::parse_secret_key(locked.secret_file, "correct horse");
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(public_key_of(*unlocked).key, locked.public_key.key);
}

// A trusted comment as the signing script writes it, for the version the tests publish.
constexpr const char* kSigned = "timestamp:1\tfile:q\thashed\tversion:0.4.0";

// The signature cases that must never install: how each package and signature is made.
struct Bad {
  const char* name;
  std::function<void(std::string& package, std::string& signature_file, const minisign::SecretKey& key)> make;
  bool truncate = false;  // the server drops the connection halfway
};

// A signature in the legacy form: Ed25519 over the file itself.
std::string legacy_signature(const minisign::SecretKey& key, const std::string& message) {
  unsigned char sig[64], global[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.key.data());
  const std::string trusted = kSigned;
  std::string signed_part(reinterpret_cast<char*>(sig), 64);
  signed_part += trusted;
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                       signed_part.size(), key.key.data());
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.id.data()), 8);
  raw.append(reinterpret_cast<char*>(sig), 64);
  return "untrusted comment: legacy\n" + base64_encode(raw) + "\ntrusted comment: " + trusted + "\n" +
         base64_encode(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "the test server could not start (openssl?)";
    install_ = home_.path() / "bin" / "quellmark";
    fs::create_directories(install_.parent_path());
    ASSERT_TRUE(write_file_atomic(install_, kOld, 0755).ok());
    keys_ = minisign::generate_key_pair(std::nullopt);
    key_ = *minisign::parse_secret_key(keys_.secret_file, std::nullopt);
    settings_.endpoints = {server_.url("/dl/latest.json")};
    settings_.pubkey = base64_encode(keys_.public_file);
    limits_.package_bytes = 1 << 20;
  }

  // Serves a manifest for `version` pointing at /pkg with the given signature file.
  void publish(const std::string& version, const std::string& package, const std::string& signature_file,
               const std::string& package_url = "") {
    nlohmann::json m = {{"version", version},
                        {"notes", "faster"},
                        {"platforms",
                         {{update_platform(),
                           {{"url", package_url.empty() ? server_.url("/pkg") : package_url},
                            {"signature", base64_encode(signature_file)}}}}}};
    server_.put("/dl/latest.json", m.dump());
    server_.put("/pkg", package);
  }
  std::string sign(const std::string& package, const std::string& comment = kSigned) const {
    return minisign::sign(key_, package, comment);
  }
  // The trusted comment the signing script writes for `version`.
  static std::string signed_for(const std::string& version) {
    return "timestamp:1\tfile:q\thashed\tversion:" + version;
  }

  void run() { run_update_check(app_, settings_, "0.3.0", install_, limits_); }
  std::string installed() const { return read_file(install_).value_or("<unreadable>"); }

  static constexpr const char* kOld = "#!old version\n";
  testing::TempHome home_;
  testing::UpdateServer server_{home_.path()};
  HeadlessShell shell_;
  SimulatedDesktop desktop_;
  testing::ControlledClock clock_;
  CurlHttp http_{CurlTestRouting{server_.ca_file(), {}, {}, {}}};
  RecordingProcesses processes_{&desktop_};
  App app_{shell_, desktop_, clock_, http_, processes_};
  fs::path install_;
  minisign::KeyFiles keys_;
  minisign::SecretKey key_;
  UpdaterSettings settings_;
  UpdateLimits limits_;
};

TEST_F(UpdateCheck, SameOrOlderVersionDownloadsNothing) {
  // Each signed for the version it names, so that only the comparison can refuse it.
  for (const char* version : {"0.3.0", "0.2.9", "0.3.0-rc.1", "0.3.0+rebuilt"}) {
    publish(version, "new bytes", sign("new bytes", signed_for(version)));
    run();
    EXPECT_EQ(server_.hits("/pkg"), 0) << version;
  }
  EXPECT_EQ(server_.hits("/dl/latest.json"), 4);
  EXPECT_EQ(installed(), kOld);
  EXPECT_FALSE(shell_.restart_requested());
}

TEST_F(UpdateCheck, NewerSignedVersionReplacesTheExecutableAndRestarts) {
  std::string package =
      "\x7f"
      "ELF new version";
  package += std::string(1000, '\0') + "\xff\xfe";
  publish("0.4.0", package, sign(package));
  run();
  EXPECT_EQ(server_.hits("/pkg"), 1);
  EXPECT_EQ(installed(), package);  // byte for byte
  EXPECT_EQ(fs::status(install_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(shell_.restart_requested());
  // Nothing else was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateCheck, DuringASessionOrAStartItInstallsButDoesNotRestart) {
  publish("0.4.0", "new bytes", sign("new bytes"));
  {
    std::lock_guard lock(app_.state.mu);
    app_.state.session.emplace();
    app_.state.session->project.name = "Thesis";
    app_.session_active = true;
  }
  run();
  EXPECT_EQ(installed(), "new bytes");
  EXPECT_FALSE(shell_.restart_requested());
  {
    std::lock_guard lock(app_.state.mu);
    ASSERT_TRUE(app_.state.session);
    EXPECT_EQ(app_.state.session->project.name, "Thesis");
  }

  // A start in progress counts like a running session.
  {
    std::lock_guard lock(app_.state.mu);
    app_.state.session.reset();
  }
  ASSERT_TRUE(write_file_atomic(install_, kOld, 0755).ok());
  app_.start_in_progress = true;
  run();
  EXPECT_EQ(installed(), "new bytes");
  EXPECT_FALSE(shell_.restart_requested());
}

TEST_F(UpdateCheck, NoBadlySignedOrDamagedPackageIsEverInstalled) {
  const std::string good = "the real new version";
  const std::vector<Bad> cases = {
      {"another key (another key id)",
       [](std::string& p, std::string& s, const minisign::SecretKey&) {
         auto other = minisign::generate_key_pair(std::nullopt);
         s = minisign::sign(*minisign::parse_secret_key(other.secret_file, std::nullopt), p, kSigned);
       }},
      {"our key under another key id",
       [](std::string& p, std::string& s, const minisign::SecretKey& key) {
         auto renamed = key;
         renamed.id[0] ^= 1;
         s = minisign::sign(renamed, p, kSigned);
       }},
      {"another key with our key id",
       [](std::string& p, std::string& s, const minisign::SecretKey& key) {
         auto other =
             *minisign::parse_secret_key(minisign::generate_key_pair(std::nullopt).secret_file, std::nullopt);
         other.id = key.id;
         s = minisign::sign(other, p, kSigned);
       }},
      {"package changed after signing",
       [](std::string& p, std::string&, const minisign::SecretKey&) { p[0] ^= 1; }},
      {"package cut short", [](std::string& p, std::string&, const minisign::SecretKey&) { p.pop_back(); }},
      {"connection dropped halfway", [](std::string&, std::string&, const minisign::SecretKey&) {}, true},
      {"package over the size cap",
       [](std::string& p, std::string& s, const minisign::SecretKey& key) {
         p = std::string((1 << 20) + 1, 'x');
         s = minisign::sign(key, p, kSigned);
       }},
      {"legacy unhashed signature",
       [](std::string& p, std::string& s, const minisign::SecretKey& key) { s = legacy_signature(key, p); }},
      {"edited trusted comment",
       [](std::string&, std::string& s, const minisign::SecretKey&) {
         s.replace(s.find("timestamp:1"), 11, "timestamp:2");
       }},
      {"trusted comment signature broken",
       [](std::string&, std::string& s, const minisign::SecretKey&) {
         auto at = s.rfind('\n', s.size() - 2) + 1;
         s[at] = s[at] == 'A' ? 'B' : 'A';
       }},
      {"signature not in the format",
       [](std::string&, std::string& s, const minisign::SecretKey&) { s = "garbage"; }},
      {"empty signature", [](std::string&, std::string& s, const minisign::SecretKey&) { s.clear(); }},
  };
  int installed_count = 0;
  for (const Bad& c : cases) {
    std::string package = good;
    std::string signature = sign(package);
    c.make(package, signature, key_);
    publish("0.4.0", package, signature);
    server_.truncate(c.truncate ? "/pkg" : "");
    run();
    const bool replaced = installed() != kOld;
    installed_count += replaced;
    EXPECT_FALSE(replaced) << c.name;
    EXPECT_FALSE(shell_.restart_requested()) << c.name;
  }
  // A package offered over plain http is not even fetched.
  publish("0.4.0", good, sign(good), "http://127.0.0.1:9/pkg");
  run();
  EXPECT_EQ(installed(), kOld);
  std::cout << cases.size() << " negative signature cases, " << installed_count << " installed" << std::endl;
}

TEST_F(UpdateCheck, APackageSignedForAnotherVersionIsRefusedBeforeItIsFetched) {
  const std::string old_release = "the genuine, signed 0.2.0";
  struct Case {
    const char* name;
    const char* manifest;
    const char* comment;
  } cases[] = {
      {"an old release offered as a newer one", "9.9.9", "timestamp:1\tfile:q\thashed\tversion:0.2.0"},
      {"no version signed (minisign's default comment)", "0.4.0", "timestamp:1\tfile:q\thashed"},
      {"two versions signed", "0.4.0", "version:0.4.0 version:0.2.0"},
      {"a pre-release of the version", "0.4.0", "version:0.4.0-rc.1"},
      {"another build of the version", "0.4.0", "version:0.4.0+old"},
  };
  for (const auto& c : cases) {
    publish(c.manifest, old_release, sign(old_release, c.comment));
    run();
    EXPECT_EQ(installed(), kOld) << c.name;
  }
  EXPECT_EQ(server_.hits("/pkg"), 0);
  EXPECT_FALSE(shell_.restart_requested());

  // The version named alone is enough.
  publish("9.9.9", old_release, sign(old_release, "version:9.9.9"));
  run();
  EXPECT_EQ(installed(), old_release);
}

TEST_F(UpdateCheck, ReleasesSignedByTheScriptOrByMinisignInstall) {
  using testing::sh;
  const fs::path dir = home_.path() / "release";
  fs::create_directories(dir);
  const std::string d = dir.string();
  // The script signs a release only as the version it carries.
  const std::string release =
      "\x7f"
      "ELF signed by the script\n" +
      std::string(kVersionMark) + "0.4.0\n";
  ASSERT_TRUE(write_file_atomic(dir / "quellmark", release).ok());

  // The script's key setting and manifest, published as they are printed.
  ASSERT_EQ(sh(testing::sign_script() + " keygen '" + d + "/q.key' '" + d + "/q.pub' --no-password > '" + d +
               "/setting'"),
            0);
  ASSERT_EQ(sh(testing::sign_script() + " sign '" + d + "/q.key' '" + d + "/quellmark' 0.4.0 '" +
               server_.url("/pkg") + "' > '" + d + "/latest.json'"),
            0);
  settings_.pubkey = *read_file(dir / "setting");
  settings_.pubkey.pop_back();  // the line end
  server_.put("/dl/latest.json", *read_file(dir / "latest.json"));
  server_.put("/pkg", release);
  run();
  EXPECT_EQ(installed(), release);

  // minisign's own key and signature, with the trusted comment the README shows.
  const std::string next =
      "\x7f"
      "ELF signed by minisign";
  ASSERT_TRUE(write_file_atomic(dir / "quellmark", next).ok());
  ASSERT_EQ(sh("cd '" + d + "' && minisign -G -W -p m.pub -s m.key >/dev/null"), 0);
  ASSERT_EQ(sh("cd '" + d + "' && minisign -S -s m.key -m quellmark -t 'version:0.5.0' >/dev/null"), 0);
  settings_.pubkey = base64_encode(*read_file(dir / "m.pub"));
  publish("0.5.0", next, *read_file(dir / "quellmark.minisig"));
  run();
  EXPECT_EQ(installed(), next);
}

TEST_F(UpdateCheck, AnEndlessDownloadGoesToTheDiskAndStopsAtTheCap) {
  // The bytes reach the file beside the executable while they arrive: once the server has
  // sent 16 MiB, the client has taken all but what the sockets hold, and written it out.
  limits_.package_bytes = 32 << 20;
  publish("0.4.0", "", sign("never whole"));
  std::atomic<std::uintmax_t> on_disk{0};
  server_.endless("/pkg", [&](std::size_t sent) {
    if (sent != (16u << 20)) return;
    for (const auto& e : fs::directory_iterator(install_.parent_path()))
      if (e.path().filename().string().starts_with("quellmark.tmp-")) on_disk = fs::file_size(e.path());
  });
  run();
  EXPECT_GE(on_disk.load(), 1u << 20);
  EXPECT_EQ(installed(), kOld);
  EXPECT_FALSE(shell_.restart_requested());
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateCheck, TheStartRemovesWhatAKilledReplaceLeft) {
  // As a kill between the download and the rename leaves it; a file of another name stays.
  ASSERT_TRUE(
      write_file_atomic(install_.parent_path() / "quellmark.tmp-k1ll3d00", std::string(4096, 'x')).ok());
  ASSERT_TRUE(write_file_atomic(install_.parent_path() / "notes.txt", "mine").ok());
  app_.executable_path = install_.string();
  check_for_update(app_);  // this build names no endpoint: only the clean-up runs
  EXPECT_FALSE(fs::exists(install_.parent_path() / "quellmark.tmp-k1ll3d00"));
  EXPECT_TRUE(fs::exists(install_.parent_path() / "notes.txt"));
  EXPECT_EQ(installed(), kOld);
}

TEST_F(UpdateCheck, ServerDownMeansOneRequestAndNothingElse) {
  // A port nobody listens on: the request fails at once.
  settings_.endpoints = {"https://127.0.0.1:9/dl/latest.json"};
  struct Counting final : Http {
    explicit Counting(Http& inner) : inner(inner) {}
    HttpResponse request(const HttpRequest& r) override {
      ++count;
      urls.push_back(r.url);
      return inner.request(r);
    }
    Http& inner;
    int count = 0;
    std::vector<std::string> urls;
  } counting(http_);
  App app(shell_, desktop_, clock_, counting, processes_);
  run_update_check(app, settings_, "0.3.0", install_, limits_);
  EXPECT_EQ(counting.count, 1);
  EXPECT_EQ(installed(), kOld);
  EXPECT_FALSE(shell_.restart_requested());

  // Without an endpoint (this build's default) no request at all; nor with an http one.
  for (std::vector<std::string> endpoints : {std::vector<std::string>{}, std::vector<std::string>{""},
                                             std::vector<std::string>{"http://127.0.0.1:9/latest.json"}}) {
    settings_.endpoints = endpoints;
    run_update_check(app, settings_, "0.3.0", install_, limits_);
  }
  EXPECT_EQ(counting.count, 1);
}

TEST(UpdateSettings, TheBuildsEndpointAndKeyAreCompiledIn) {
  // The start-up step reads them from the compiled-in context only; an environment that
  // names another endpoint or key changes nothing.
  ::setenv("QUELLMARK_UPDATE_ENDPOINT", "https://attacker.example/latest.json", 1);
  ::setenv("QUELLMARK_UPDATE_PUBKEY", "AAAA", 1);
  const AppContext context = build_context();
  EXPECT_TRUE(context.updater.endpoints.empty());  // this build publishes no updates
  EXPECT_TRUE(context.updater.pubkey.empty());
  ::unsetenv("QUELLMARK_UPDATE_ENDPOINT");
  ::unsetenv("QUELLMARK_UPDATE_PUBKEY");
}

}  // namespace
}  // namespace quellmark
