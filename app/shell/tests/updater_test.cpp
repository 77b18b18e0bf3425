// Updates against a loopback update server with a key pair made for the
// run: a newer signed package replaces the program file; a bad signature, a
// truncated download, another key, an older version and a signature of
// another version than the one offered leave it untouched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/updater.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// EVP_EncodeBlock writes four characters for every three bytes begun and then a NUL, which is what
// the extra 1 makes room for. For 10 bytes the buffer is 4 * 4 + 1 = 17; the call returns 16, and
// the resize drops the NUL.
std::string b64(std::string_view s) {
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
    out.resize(std::size_t(n));
    return out;
}

// A minisign key pair of the test's own.
struct Key {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pk{nullptr, EVP_PKEY_free};
    // Eight raw bytes, written between the algorithm letters and the key or signature. Error
    // messages show them as hex from the last byte to the first, so 01 to 08 reads
    // 0807060504030201.
    std::string id;

    explicit Key(std::string key_id) : id(std::move(key_id)) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                       EVP_PKEY_CTX_free);
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &raw);
        pk.reset(raw);
    }
    std::string sign(std::string_view msg) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest argument is null because Ed25519 does its own hashing; the message therefore
        // has to be signed in one call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pk.get());
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
        return sig;
    }
    // The Base64 of the public-key file.
    std::string public_file() const {
        std::string raw(32, '\0');
        std::size_t len = raw.size();
        EVP_PKEY_get_raw_public_key(pk.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
        // Base64 is applied twice: to the 2 + 8 + 32 = 42 bytes of letters, id and key, then to
        // the whole two-line text.
        return b64("untrusted comment: minisign public key\n" + b64("Ed" + id + raw) + "\n");
    }
    // The Base64 of a signature file for data, plain or prehashed, whose
    // trusted comment is `trusted` as signed and `shown` as written.
    std::string signature(std::string_view data, bool prehashed = false,
                          const std::string& trusted = "timestamp:1767000000\tfile:Velmora\tversion:0.2.0",
                          std::optional<std::string> shown = std::nullopt) const {
        std::string msg(data);
        if (prehashed) {
            unsigned char md[64];
            unsigned int n = 0;
            EVP_Digest(data.data(), data.size(), md, &n, EVP_blake2b512(), nullptr);
            msg.assign(reinterpret_cast<char*>(md), n);
        }
        std::string sig = sign(msg);
        // Ed marks a signature over the data itself, ED one over its 64-byte BLAKE2b digest. The
        // second signature covers the first signature's bytes plus the trusted comment, so passing
        // a different shown text breaks only that second one.
        return b64("untrusted comment: signature from the test key\n" + b64((prehashed ? "ED" : "Ed") + id + sig) +
                   "\ntrusted comment: " + shown.value_or(trusted) + "\n" + b64(sign(sig + trusted)) + "\n");
    }
};

// An HTTP server on 127.0.0.1: each path answers its body, or only the
// first `cut` bytes of it while announcing the whole length.
class Server {
public:
    struct Answer {
        std::string body;
        std::size_t cut = std::string::npos;
    };
    Server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        // The port was left at 0, so the system picked a free one; it is read back here for url().
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last because serve uses the listening socket and the other members.
        thread_ = std::thread([this] { serve(); });
    }
    ~Server() {
        // The flag goes up first: shutdown makes the waiting accept fail, and serve then has to
        // find stop_ set to leave its loop. The join keeps the members alive until the thread is
        // done.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    void put(const std::string& path, Answer a) {
        // serve reads answers_ on its own thread. A second put to the same path replaces the
        // earlier answer, which lets offer be called again and again.
        std::lock_guard l(mu_);
        answers_[path] = std::move(a);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            // A request can arrive in pieces, so it is read up to the blank line that ends the
            // headers.
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, std::size_t(n));
            }
            // Skips the four characters of "GET " and stops at the next space. In "GET
            // /latest.json HTTP/1.1" that space is at 16, so 16 - 4 = 12 characters are taken.
            std::string path = req.substr(4, req.find(' ', 4) - 4);
            std::string out;
            {
                // The lock ends with this block, so a slow reader of the reply does not hold up
                // put.
                std::lock_guard l(mu_);
                auto it = answers_.find(path);
                if (it == answers_.end()) {
                    out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                } else {
                    out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + it->second.body.substr(0, it->second.cut);
                }
            }
            for (std::size_t at = 0; at < out.size();) {
                ssize_t w = ::write(c, out.data() + at, out.size() - at);
                if (w <= 0) break;
                at += std::size_t(w);
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::thread thread_;
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "velmora-update-XXXXXX").string();
        // mkdtemp replaces the Xs in the string itself, hence the modifiable t. The folder is new
        // for each test, which is what lets expect_untouched count its files.
        dir_ = ::mkdtemp(t.data());
        program_ = dir_ / "Velmora";
        std::ofstream(program_) << "old program";
        fs::permissions(program_, fs::perms(0755));
        settings_ = {server_.url("/latest.json"), key_.public_file()};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Serves a manifest for `version` whose package is `body`, signed as given.
    void offer(const std::string& version, const std::string& body, const std::string& signature,
               std::size_t cut = std::string::npos) {
        server_.put("/Velmora-" + version, {body, cut});
        // platform() supplies the key of the package entry, so check finds one on whatever machine
        // the test runs.
        nlohmann::json m = {{"version", version},
                            {"notes", "Faster plots."},
                            {"platforms",
                             {{updater::platform(), {{"url", server_.url("/Velmora-" + version)}, {"signature", signature}}}}}};
        server_.put("/latest.json", {m.dump()});
    }
    // Checks and installs; the install's error, or "" when it installed.
    std::string check_and_install(std::uint64_t* total = nullptr, std::uint64_t* chunks = nullptr) {
        // The running version is taken as 0.1.1. The "check: " prefix tells a refusal at the check
        // from one by install, which comes back bare.
        auto found = updater::check(settings_, "0.1.1");
        if (!found) return "check: " + found.error();
        if (!*found) return "no update";
        // The first callback gets the whole size and overwrites; the second gets the size of a
        // piece and adds it up.
        updater::Progress p{[&](std::uint64_t t) { if (total) *total = t; },
                            [&](std::uint64_t n) { if (chunks) *chunks += n; }};
        auto done = updater::install(settings_, **found, "0.1.1", program_, p);
        return done ? "" : done.error();
    }
    // Only the program itself may be a regular file in dir_, so a leftover download makes the
    // count 2.
    void expect_untouched() {
        EXPECT_EQ(read(program_), "old program");
        std::size_t files = 0;
        for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << "a partial download was left behind";
    }

    Server server_;
    Key key_{"\x01\x02\x03\x04\x05\x06\x07\x08"};
    fs::path dir_, program_;
    updater::Settings settings_;
};

TEST_F(Updater, InstallsANewerSignedPackageInThePlaceOfTheProgram) {
    for (bool prehashed : {false, true}) {
        // The round before has replaced the program, so the old text is put back. The bodies
        // differ in their ending, so the first round's package cannot pass for the second's.
        std::ofstream(program_, std::ios::trunc) << "old program";
        const std::string body = std::string(200000, 'n') + (prehashed ? "prehashed" : "plain");
        // Fields of the trusted comment are apart by tabs or spaces.
        offer("0.2.0", body, key_.signature(body, prehashed, prehashed ? "version:v0.2.0 file:Velmora" : "version:0.2.0"));
        std::uint64_t total = 0, chunks = 0;
        EXPECT_EQ(check_and_install(&total, &chunks), "");
        EXPECT_EQ(read(program_), body);
        EXPECT_EQ(total, body.size());
        EXPECT_EQ(chunks, body.size());
        EXPECT_TRUE((fs::status(program_).permissions() & fs::perms::owner_exec) != fs::perms::none);
    }
}

TEST_F(Updater, RefusesWhatIsNotTheSignedNewerPackage) {
    const std::string body(100000, 'x');
    Key other("\x11\x12\x13\x14\x15\x16\x17\x18");
    // An error that starts with "check: " was found from the manifest and signature alone. The
    // first two rows lack it: a signature over other bytes, or a short download, shows only once
    // install has fetched the package.
    struct Case {
        const char* what;
        std::string version, signature;
        std::size_t cut;
        std::string error;
    } cases[] = {
        {"a signature of other bytes", "0.2.0", key_.signature("something else"), std::string::npos,
         "the update's signature does not match its package; nothing was installed"},
        {"a truncated download", "0.2.0", key_.signature(body), 4000,
         "the download ended after 4000 of 100000 bytes; nothing was installed"},
        // What the signature says is checked before anything is offered.
        {"another key", "0.2.0", other.signature(body), std::string::npos,
         "check: the update is signed with another key (1817161514131211) than this program's (0807060504030201)"},
        {"no signature at all", "0.2.0", "bm90IGEgc2lnbmF0dXJl", std::string::npos,
         "check: the update's signature is not a minisign signature"},
        {"an older package offered as newer", "0.2.0", key_.signature(body, false, "file:Velmora\tversion:0.1.0"),
         std::string::npos, "check: the update's signature is for Velmora 0.1.0, not the 0.2.0 the update manifest offers"},
        {"a prerelease offered as the release", "0.2.0", key_.signature(body, true, "version:0.2.0-rc1"),
         std::string::npos,
         "check: the update's signature is for Velmora 0.2.0-rc1, not the 0.2.0 the update manifest offers"},
        {"a trusted comment rewritten to the offered version", "0.2.0",
         key_.signature(body, false, "version:0.1.0", "version:0.2.0"), std::string::npos,
         "check: the update's signature does not match its trusted comment"},
        {"a signature that names no version", "0.2.0", key_.signature(body, false, "timestamp:1767000000\tfile:Velmora"),
         std::string::npos, "check: the update's signature names no version (its trusted comment needs version:0.2.0)"},
        {"a signature that names two versions", "0.2.0", key_.signature(body, false, "version:0.2.0 version:0.1.0"),
         std::string::npos, "check: the update's signature names two versions"},
        {"an older version", "0.1.0", key_.signature(body), std::string::npos, "no update"},
        {"the same version", "0.1.1", key_.signature(body), std::string::npos, "no update"},
    };
    // The rows share one server and one program file; testing for changes after each row ties a
    // leftover to the row that made it.
    for (const Case& c : cases) {
        offer(c.version, body, c.signature, c.cut);
        EXPECT_EQ(check_and_install(), c.error) << c.what;
        expect_untouched();
    }
    // Handed an older update directly, the install refuses it as well.
    updater::Update old{"0.1.0", "", "", server_.url("/Velmora-0.1.0"), key_.signature(body)};
    // The signature used here names 0.2.0, yet the message is about age, so install compares
    // versions before it reports that mismatch.
    auto refused = updater::install(settings_, old, "0.1.1", program_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Velmora 0.1.0 is not newer than 0.1.1; nothing was installed");
    expect_untouched();
    // And so does it an update whose signature is of another version, before
    // fetching anything: the package address answers 404.
    updater::Update replayed{"0.3.0", "", "", server_.url("/absent"), key_.signature(body, false, "version:0.1.0")};
    refused = updater::install(settings_, replayed, "0.1.1", program_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the update's signature is for Velmora 0.1.0, not the 0.3.0 the update manifest offers; nothing was installed");
    expect_untouched();
}

TEST(UpdaterManifest, ReadsVersionsAndAddressesAndNamesWhatIsWrong) {
    // Parts compare as numbers: 10 is above 9, though as text 0.10.0 would sort below 0.9.9. A
    // leading v does not count, equal is not newer, and two parts instead of three give no answer
    // at all, not false.
    EXPECT_EQ(updater::newer("0.10.0", "0.9.9"), true);
    EXPECT_EQ(updater::newer("v1.0.0", "1.0.0"), false);
    EXPECT_EQ(updater::newer("1.0", "0.1.1"), std::nullopt);
    EXPECT_TRUE(updater::allowed_url("https://updates.example.org/latest.json"));
    // Plain HTTP passes for the loopback address, which the test server needs; the named host has
    // to use HTTPS.
    EXPECT_TRUE(updater::allowed_url("http://127.0.0.1:8000/latest.json"));
    EXPECT_FALSE(updater::allowed_url("http://updates.example.org/latest.json"));
    EXPECT_FALSE(updater::allowed_url("file:///etc/passwd"));
    // Each text gets one step further than the one before: not an object, no readable version, no
    // package for this platform, an address without a signature.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"[]", "the update manifest is not a JSON object"},
        {R"({"version": "soon"})", "the update manifest names no version (\"soon\")"},
        {R"({"version": "0.2.0", "platforms": {"windows-x86_64": {}}})",
         "Velmora 0.2.0 has no package for linux-test"},
        {R"({"version": "0.2.0", "url": "https://x/V"})",
         "the update manifest gives no package address or signature for Velmora 0.2.0"},
    };
    for (const Case& c : cases) {
        auto r = updater::parse_manifest(c.text, "0.1.1", "linux-test");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
    auto ok = updater::parse_manifest(R"({"version": "v0.2.0", "notes": "n", "url": "https://x/V", "signature": "s"})",
                                      "0.1.1", "linux-test");
    // Two layers: the outer one fails on a bad manifest, the inner one can be empty without an
    // error.
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->version, "0.2.0");
    EXPECT_EQ((*ok)->notes, "n");
}

TEST(UpdaterSettings, ABuildWithoutAnAddressOffersNoUpdate) {
    // Settings left empty have no address, and that is reported as an error, unlike the "no
    // update" of a check that worked.
    auto r = updater::check({}, "0.1.1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "this build of Velmora has no update address");
    EXPECT_FALSE(updater::check({"http://updates.example.org/latest.json", "k"}, "0.1.1"));
}

}  // namespace
}  // namespace velmora
