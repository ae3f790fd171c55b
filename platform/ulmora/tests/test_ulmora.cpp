#include "ulmora/localbackend.h"
#include "ulmora/scriptedbackend.h"

#include <Poco/DigestEngine.h>
#include <Poco/HMACEngine.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/PBKDF2Engine.h>
#include <Poco/SHA1Engine.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <ng/testlocale_gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulmora;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class LocalBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = Poco::TemporaryFile::tempName();
        ::mkdir(dir.c_str(), 0755);
        ASSERT_TRUE(backend.initialize(dir, ""));
    }
    void TearDown() override
    {
        Poco::File(dir).remove(true);
        ::unsetenv("CORVENTA_SYNC_URLS");
        ::unsetenv("CORVENTA_DESCRIPTOR_DIR");
    }
    std::string dir;
    LocalBackend backend;
};

} // namespace

TEST_F(LocalBackendTest, AccountsKeepNoPasswordAndAreOwnerOnly)
{
    ASSERT_TRUE(backend.registerUser("ann@example.org", "ann", "s3cret-Passw0rd").good());
    EXPECT_EQ(backend.storedUserName(), ""); // registering does not log in

    const std::string file = backend.accountsPath();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat dirSt {};
    ASSERT_EQ(::stat((dir + "/.ulmora").c_str(), &dirSt), 0);
    EXPECT_EQ(dirSt.st_mode & 0077, 0u);
    EXPECT_EQ(readFile(file).find("s3cret-Passw0rd"), std::string::npos);

    const Status wrong = backend.login("ann", "wrong");
    EXPECT_FALSE(wrong.good());
    EXPECT_TRUE(wrong.error());
    EXPECT_EQ(wrong.code, InvalidCredentials);
    EXPECT_EQ(backend.login("nobody", "s3cret-Passw0rd").code, InvalidCredentials);
    EXPECT_EQ(backend.storedUserName(), "");

    ASSERT_TRUE(backend.login("ann", "s3cret-Passw0rd").good());
    EXPECT_EQ(backend.storedUserName(), "ann");

    // The session survives a new backend on the same folder (the user stays logged in).
    LocalBackend again;
    again.initialize(dir, "");
    EXPECT_EQ(again.storedUserName(), "ann");

    ASSERT_TRUE(backend.logout().good());
    EXPECT_EQ(backend.storedUserName(), "");
}

TEST_F(LocalBackendTest, AnUnknownNameIsHashedLikeAKnownOne)
{
    ASSERT_TRUE(backend.registerUser("ann@example.org", "ann", "s3cret-Passw0rd").good());
    const auto roundsOfLogin = [this](const char* name, const char* password) {
        const long long before = backend.hashRounds();
        EXPECT_EQ(backend.login(name, password).code, InvalidCredentials) << name;
        return backend.hashRounds() - before;
    };
    const long long known = roundsOfLogin("ann", "wrong");
    EXPECT_GE(known, 100000);
    EXPECT_EQ(roundsOfLogin("nobody", "wrong"), known);
    EXPECT_EQ(roundsOfLogin("", "s3cret-Passw0rd"), known);
}

TEST_F(LocalBackendTest, RegistrationRefusalsCarryTheirBits)
{
    ASSERT_TRUE(backend.registerUser("ann@example.org", "ann", "pw").good());
    struct Case { const char* email; const char* name; int32_t code; };
    const Case cases[] = {
        {"bob@example.org", "ann", UserNameTaken},
        {"ann@example.org", "bob", EmailTaken},
        {"ann@example.org", "ann", UserNameTaken | EmailTaken},
        {"not-an-address", "carl", InvalidEmail},
        {"carl@localhost", "carl", InvalidEmail},
        {"carl@example.org", "", InvalidCredentials},
    };
    for (const Case& c : cases) {
        const Status s = backend.registerUser(c.email, c.name, "pw");
        EXPECT_FALSE(s.good()) << c.email << " " << c.name;
        EXPECT_EQ(s.code, c.code) << c.email << " " << c.name;
    }
}

TEST_F(LocalBackendTest, HandshakeNeedsAReachableDataServer)
{
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string up = "http://127.0.0.1:" + std::to_string(listening.address().port()) + "/sync/";
    std::string down;
    {
        Poco::Net::ServerSocket closed(Poco::Net::SocketAddress("127.0.0.1", 0));
        down = "http://127.0.0.1:" + std::to_string(closed.address().port()) + "/";
    }

    std::vector<std::string> urls;
    ::setenv("CORVENTA_SYNC_URLS", (down + "," + up).c_str(), 1);
    ASSERT_TRUE(backend.handshake({}, urls).good());
    EXPECT_EQ(urls, (std::vector<std::string>{down, up}));

    urls.clear();
    ::setenv("CORVENTA_SYNC_URLS", down.c_str(), 1);
    const Status s = backend.handshake({}, urls);
    EXPECT_TRUE(s.error());
    EXPECT_EQ(s.code, NetworkFailure);
    EXPECT_TRUE(urls.empty());
}

TEST_F(LocalBackendTest, DeviceInfoComesBackAsStrings)
{
    std::string answer;
    ASSERT_TRUE(backend.getDeviceInfo("", answer).good());
    EXPECT_EQ(answer, "{}");

    ASSERT_TRUE(backend.getDeviceInfo(R"({"cpu/count":4,"gl/ok":true,"name":"box","x":null})", answer).good());
    Poco::JSON::Parser parser;
    const auto o = parser.parse(answer).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(o->get("cpu/count").toString(), "4");
    EXPECT_TRUE(o->get("cpu/count").isString());
    EXPECT_EQ(o->get("gl/ok").toString(), "true");
    EXPECT_EQ(o->get("name").toString(), "box");
    EXPECT_EQ(o->get("x").toString(), "");

    EXPECT_EQ(backend.getDeviceInfo("[1,2]", answer).code, InternalError);
    EXPECT_EQ(backend.getDeviceInfo("{broken", answer).code, InternalError);
}

// The machine description as the service stand-in hands it on, under the locales users run
// the client in: its numbers keep their point.
TEST_F(LocalBackendTest, DeviceInfoNumbersKeepTheirPointInEveryLocale)
{
    ng::testing::inEachLocale([&] {
        std::string answer;
        ASSERT_TRUE(backend.getDeviceInfo(R"({"battery/level":0.5,"cpu/0/clock":2.4e3,"features/wifi":"1","gpu/0/load":"0.25"})",
                                          answer).good());
        Poco::JSON::Parser parser;
        const auto o = parser.parse(answer).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(o->get("battery/level").toString(), "0.5");
        EXPECT_EQ(o->get("cpu/0/clock").toString(), "2400");
        EXPECT_EQ(o->get("features/wifi").toString(), "1");
        EXPECT_EQ(o->get("gpu/0/load").toString(), "0.25");
    });
}

TEST_F(LocalBackendTest, DescriptorsComeFromTheDescriptorFolder)
{
    const std::string descriptors = dir + "/descriptors";
    ::mkdir(descriptors.c_str(), 0755);
    std::ofstream(descriptors + "/cl_facedetect.json") << R"({"test_id":"cl_facedetect"})";
    std::ofstream(dir + "/secret.json") << "{}";
    ::setenv("CORVENTA_DESCRIPTOR_DIR", descriptors.c_str(), 1);

    std::string descriptor;
    ASSERT_TRUE(backend.startTest("cl_facedetect", descriptor).good());
    EXPECT_EQ(descriptor, R"({"test_id":"cl_facedetect"})");
    for (const char* id : {"cl_unknown", "../secret", "", "a/b"}) {
        descriptor.clear();
        const Status s = backend.startTest(id, descriptor);
        EXPECT_FALSE(s.good()) << id;
        EXPECT_EQ(s.code & (BadVersion | NetworkFailure), 0) << id; // an internal error
        EXPECT_TRUE(descriptor.empty());
    }
}

TEST(FaultBackend, FailsTheNamedOperationsOnly)
{
    auto scripted = std::make_shared<ScriptedBackend>();
    FaultBackend faults(scripted, "handshake=0x1000,startTest=2,bogus");
    std::vector<std::string> urls;
    std::string out;
    EXPECT_EQ(faults.handshake({}, urls).code, NetworkFailure);
    EXPECT_EQ(faults.startTest("x", out).code, BadVersion);
    EXPECT_TRUE(faults.getDeviceInfo("{}", out).good());
    EXPECT_EQ(scripted->calls().size(), 1u);
}

TEST(ScriptedBackend, AnswersInOrderAndHoldsUntilReleased)
{
    ScriptedBackend scripted;
    ScriptedBackend::Answer neither;
    neither.code = 0x1004;
    neither.good = false;
    neither.error = false;
    neither.text = "odd";
    scripted.script("startTest", neither);
    ScriptedBackend::Answer descriptor;
    descriptor.output = "{\"a\":1}";
    scripted.script("startTest", descriptor);

    std::string out;
    const Status first = scripted.startTest("one", out);
    EXPECT_FALSE(first.good());
    EXPECT_FALSE(first.error());
    EXPECT_EQ(first.code, 0x1004);
    EXPECT_TRUE(scripted.startTest("two", out).good());
    EXPECT_EQ(out, "{\"a\":1}");

    scripted.hold("logout");
    Status later;
    std::thread worker([&] { later = scripted.logout(); });
    EXPECT_TRUE(scripted.waitForCalls("logout", 1, 5000));
    scripted.release("logout");
    worker.join();
    EXPECT_TRUE(later.good());

    const auto calls = scripted.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"one"});
    EXPECT_EQ(calls[2].operation, "logout");
}

namespace {

// An accounts file of one user "ann" (password "pw") with the given iteration count; with a
// count a log-in can use, the hash is the one of that count.
std::string accountsWithIterations(LocalBackend& backend, const std::string& iterations)
{
    EXPECT_TRUE(backend.registerUser("ann@example.org", "ann", "pw").good());
    const auto root = Poco::JSON::Parser().parse(readFile(backend.accountsPath())).extract<Poco::JSON::Object::Ptr>();
    const auto ann = root->getObject("users")->getObject("ann");
    const std::string salt = ann->getValue<std::string>("salt");
    std::string text = readFile(backend.accountsPath());
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), to);
    };
    replace("\"iterations\":100000", "\"iterations\":" + iterations);
    const long long count = std::atoll(iterations.c_str());
    if (count > 0 && count <= 1000000) {
        Poco::PBKDF2Engine<Poco::HMACEngine<Poco::SHA1Engine>> engine(salt, unsigned(count), 32);
        engine.update("pw");
        replace(ann->getValue<std::string>("hash"), Poco::DigestEngine::digestToHex(engine.digest()));
    }
    return text;
}

} // namespace

// A count the backend never writes would keep the log-in hashing for hours (2147483647 rounds,
// or -1 taken as 4294967295) with every later request queued behind it: the file is damaged.
TEST_F(LocalBackendTest, AnIterationCountPastTheBoundIsADamagedFile)
{
    for (const char* iterations : {"2147483647", "-1", "0", "1000001", "1e12", "\"many\""}) {
        SCOPED_TRACE(iterations);
        TearDown();
        SetUp();
        const std::string text = accountsWithIterations(backend, iterations);
        std::ofstream(backend.accountsPath(), std::ios::binary | std::ios::trunc) << text;
        const long long before = backend.hashRounds();
        const Status s = backend.login("ann", "pw");
        EXPECT_EQ(s.code, InternalError);
        EXPECT_NE(s.toString().find("accounts file is damaged"), std::string::npos) << s.toString();
        EXPECT_EQ(backend.hashRounds(), before);
        EXPECT_EQ(backend.storedUserName(), "");
        EXPECT_EQ(readFile(backend.accountsPath()), text); // nothing stored is lost
    }
    // The bound itself is an account.
    TearDown();
    SetUp();
    const std::string text = accountsWithIterations(backend, "1000000");
    std::ofstream(backend.accountsPath(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_TRUE(backend.login("ann", "pw").good());
}

// The hash runs outside the lock: while a log-in hashes, the stored user name (which the
// client asks for at exit) and a log-out answer at once.
TEST_F(LocalBackendTest, NothingWaitsForTheHashOfALogIn)
{
    const std::string text = accountsWithIterations(backend, "1000000");
    std::ofstream(backend.accountsPath(), std::ios::binary | std::ios::trunc) << text;
    std::atomic<bool> loggedIn{false};
    const long long before = backend.hashRounds();
    std::thread login([&] {
        EXPECT_TRUE(backend.login("ann", "pw").good());
        loggedIn = true;
    });
    // The rounds are counted as the hash starts.
    while (backend.hashRounds() == before)
        std::this_thread::yield();
    EXPECT_EQ(backend.storedUserName(), "");
    EXPECT_TRUE(backend.logout().good());
    EXPECT_FALSE(loggedIn.load()); // a million rounds take far longer than two file reads
    login.join();
    EXPECT_EQ(backend.storedUserName(), "ann");
}

// The accounts file and the descriptors are read only as regular files within their bounds:
// a FIFO would hang the request queue and the start behind it, a device would be read for ever.
TEST_F(LocalBackendTest, AccountsAndDescriptorsThatAreNoFilesAreRefused)
{
    const std::string descriptors = dir + "/descriptors";
    ::mkdir(descriptors.c_str(), 0755);
    ::setenv("CORVENTA_DESCRIPTOR_DIR", descriptors.c_str(), 1);
    const auto replace = [](const std::string& path, const std::string& kind) {
        std::remove(path.c_str());
        if (kind == "fifo")
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (kind == "zero")
            EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        else if (kind == "folder")
            EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        else {
            std::ofstream{path};
            std::filesystem::resize_file(path, 8 << 20); // past the bound
        }
    };
    for (const std::string kind : {"fifo", "zero", "folder", "huge"}) {
        SCOPED_TRACE(kind);
        replace(backend.accountsPath(), kind);
        EXPECT_EQ(backend.storedUserName(), "");
        const Status login = backend.login("ann", "pw");
        EXPECT_EQ(login.code, InternalError);
        EXPECT_NE(login.toString().find("accounts file cannot be read: "), std::string::npos) << login.toString();
        EXPECT_EQ(backend.registerUser("ann@example.org", "ann", "pw").code, InternalError);

        replace(descriptors + "/cl_fft.json", kind);
        std::string descriptor;
        const Status start = backend.startTest("cl_fft", descriptor);
        EXPECT_EQ(start.code, InternalError);
        EXPECT_NE(start.toString().find("descriptor of cl_fft cannot be read: "), std::string::npos) << start.toString();
        EXPECT_TRUE(descriptor.empty());
    }
}

// Two clients on one output folder change the same accounts at once: one logs in and out over
// and over (a one-round account, so that its changes follow each other closely) while the other
// registers users. No change is lost, no write fails, and a link where an older version wrote
// its temporary file leads to a file that stays as it was.
TEST_F(LocalBackendTest, TwoClientsOnOneFolderLoseNoChange)
{
    const std::string text = accountsWithIterations(backend, "1");
    std::ofstream(backend.accountsPath(), std::ios::binary | std::ios::trunc) << text;
    const std::string mine = dir + "/mine.txt";
    std::ofstream(mine, std::ios::binary) << "mine";
    ASSERT_EQ(::symlink(mine.c_str(), (backend.accountsPath() + ".new").c_str()), 0);

    LocalBackend other;
    ASSERT_TRUE(other.initialize(dir, ""));
    std::atomic<bool> registering{true};
    std::atomic<int> failures{0};
    std::thread sessions([&] {
        while (registering) {
            if (!backend.login("ann", "pw").good() || !backend.logout().good())
                ++failures;
        }
    });
    const int kUsers = 4;
    for (int i = 0; i < kUsers; ++i) {
        const std::string name = "user" + std::to_string(i);
        EXPECT_TRUE(other.registerUser(name + "@example.org", name, "pw").good()) << name;
    }
    registering = false;
    sessions.join();
    EXPECT_EQ(failures.load(), 0);

    const auto root = Poco::JSON::Parser().parse(readFile(backend.accountsPath())).extract<Poco::JSON::Object::Ptr>();
    const auto users = root->getObject("users");
    EXPECT_TRUE(users->has("ann"));
    for (int i = 0; i < kUsers; ++i)
        EXPECT_TRUE(users->has("user" + std::to_string(i))) << "user" << i << " was lost";
    EXPECT_EQ(readFile(mine), "mine");
    // Only the file, its lock and the link planted above are left in the folder.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/.ulmora"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"accounts", "accounts.lock", "accounts.new"}));
}

namespace {

// The accounts' folder lock, held as another client on the same output folder holds it while
// it changes the accounts.
class HeldFolderLock
{
public:
    explicit HeldFolderLock(const std::string& dir)
        : m_fd(::open((dir + "/.ulmora/accounts.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        struct stat info;
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0 && ::fstat(m_fd, &info) == 0;
        m_inode = m_held ? info.st_ino : 0;
    }
    ~HeldFolderLock() { release(); }
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Whether a lock of this file is being waited for: the kernel lists each waiter in
    // /proc/locks with "->" before its lock, which ends in the file's inode number.
    bool waitedFor() const
    {
        std::ifstream locks("/proc/locks");
        const std::string inode = ":" + std::to_string(m_inode) + " ";
        for (std::string line; std::getline(locks, line);)
            if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        return false;
    }

private:
    int m_fd;
    bool m_held = false;
    ino_t m_inode = 0;
};

struct AccountsChange
{
    const char* name;
    std::function<void(LocalBackend&)> before;  // run before the lock is taken
    std::function<Status(LocalBackend&)> change;
    std::function<void(LocalBackend&, const std::string& dir)> after;  // what the change left
};

}  // namespace

// Each change of the accounts waits for the folder's lock: while another client holds it, a
// registration, a log-in and a log-out have neither ended nor written anything, and each ends
// once the lock is released.
TEST_F(LocalBackendTest, AccountsChangesWaitForTheFolderLock)
{
    // Ann's account of one round, written as the backend writes it: only the change under test
    // computes a hash of the full rounds.
    const auto oneRoundAccount = [](LocalBackend& b) {
        Poco::PBKDF2Engine<Poco::HMACEngine<Poco::SHA1Engine>> engine("00", 1, 32);
        engine.update("pw");
        std::ofstream(b.accountsPath(), std::ios::binary | std::ios::trunc)
            << R"({"session":"","users":{"ann":{"email":"ann@example.org","hash":")"
            << Poco::DigestEngine::digestToHex(engine.digest()) << R"(","iterations":1,"salt":"00"}}})";
    };
    const AccountsChange changes[] = {
        {"register", oneRoundAccount,
         [](LocalBackend& b) { return b.registerUser("bob@example.org", "bob", "pw"); },
         [](LocalBackend& b, const std::string&) {
             const auto root = Poco::JSON::Parser().parse(readFile(b.accountsPath())).extract<Poco::JSON::Object::Ptr>();
             EXPECT_TRUE(root->getObject("users")->has("bob"));
             EXPECT_TRUE(root->getObject("users")->has("ann"));
         }},
        {"log in", oneRoundAccount, [](LocalBackend& b) { return b.login("ann", "pw"); },
         [](LocalBackend& b, const std::string&) { EXPECT_EQ(b.storedUserName(), "ann"); }},
        {"log out",
         [&](LocalBackend& b) {
             oneRoundAccount(b);
             EXPECT_TRUE(b.login("ann", "pw").good());
             EXPECT_EQ(b.storedUserName(), "ann");
         },
         [](LocalBackend& b) { return b.logout(); },
         [](LocalBackend& b, const std::string&) { EXPECT_EQ(b.storedUserName(), ""); }},
    };
    for (const AccountsChange& row : changes) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.before(backend);
        // Asked before: the backend answers nothing while a change of it waits.
        const std::string path = backend.accountsPath();
        const std::string accounts = readFile(path);

        HeldFolderLock lock(dir);
        ASSERT_TRUE(lock.held());
        std::atomic<bool> done{false};
        Status status;
        std::thread client([&] {
            status = row.change(backend);
            done = true;
        });
        // Either the change waits for the lock, or it ends without it.
        while (!done && !lock.waitedFor())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(done.load()) << "ended while the folder's lock was held";
        EXPECT_EQ(readFile(path), accounts);

        lock.release();
        client.join();
        EXPECT_TRUE(status.good()) << status.toString();
        row.after(backend, dir);
    }
}

// A change that waits for the folder's lock takes the lock of the file the name names when it
// has it: should the lock file be removed or replaced meanwhile (the folder cleared by hand while
// another client uses it), a lock of the old one guards nothing, and the change waits for the
// client that holds the new one.
TEST_F(LocalBackendTest, AChangeHoldsTheLockFileItsNameNames)
{
    const struct
    {
        const char* name;
        bool replaced;  // a new file renamed over it; else removed and made again
    } cases[] = {{"removed and made again", false}, {"replaced", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string lockPath = dir + "/.ulmora/accounts.lock";
        auto first = std::make_unique<HeldFolderLock>(dir);
        ASSERT_TRUE(first->held());
        std::atomic<bool> done{false};
        Status status;
        std::thread client([&] {
            status = backend.registerUser("bob@example.org", "bob", "pw");
            done = true;
        });
        while (!done && !first->waitedFor())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(done.load());
        // Another client's lock file takes the name, held by that client.
        if (c.replaced) {
            const std::string fresh = lockPath + ".fresh";
            std::ofstream(fresh).close();
            ASSERT_EQ(std::rename(fresh.c_str(), lockPath.c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(lockPath.c_str()), 0);
        }
        HeldFolderLock second(dir);
        ASSERT_TRUE(second.held());
        first.reset();
        while (!done && !second.waitedFor())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(done.load()) << "changed the accounts while another client held the lock file of that name";
        second.release();
        client.join();
        EXPECT_TRUE(status.good()) << status.toString();
    }
}
