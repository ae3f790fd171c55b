/*
 * Keeps accounts in one JSON file, reads test descriptors from a folder and probes the data
 * servers, all behind the Backend calls; a wrapper can answer chosen calls with a failure instead.
 * Account calls read the whole file with load, and changes go back through save, which replaces
 * the file in one step. m_mutex orders the threads of one LocalBackend, and AccountsLock, taken
 * after it, orders the processes sharing the folder. Passwords are hashed with neither held, so
 * login and registerUser read the file again before they write. initialize comes first, since it
 * sets the folder the account paths start from.
 */
#include "ulmora/localbackend.h"

#include "platform/files/regularfile.h"

#include <Poco/DigestEngine.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/File.h>
#include <Poco/HMACEngine.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/PBKDF2Engine.h>
#include <Poco/RandomStream.h>
#include <Poco/SHA1Engine.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmora {

namespace {

// Used for new accounts, for stored accounts without a count of their own, and for the hash
// computed when a log-in names an unknown user.
const int kIterations = 100000;
// The PBKDF2 rounds an account may ask for: ten times those this backend writes. A count past
// it (or below 1) is no account of ours, and a log-in with it would not end for hours.
const int kMaxIterations = 1000000;
// The accounts file holds a few short records; a descriptor is a few kilobytes.
const std::int64_t kMaxAccountsBytes = 4 << 20;
const std::int64_t kMaxDescriptorBytes = 1 << 20;
const char* const kDefaultSyncUrl = "http://127.0.0.1:47310/";

// Gives 16 random bytes as 32 hex characters. This text itself, not the bytes behind it, is what
// goes into the hash and the accounts file.
std::string randomSalt()
{
    Poco::RandomInputStream random;
    unsigned char bytes[16];
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return Poco::DigestEngine::digestToHex(Poco::DigestEngine::Digest(bytes, bytes + sizeof bytes));
}

// Another client on the same output folder changes the same accounts: each change (a read of
// the file, the change and its write) runs under an exclusive lock of the folder's lock file,
// held only while the change runs (never across a hash), so that no client writes back a file
// read before another's change.
class AccountsLock
{
public:
    // Blocks until the lock is obtained. A failure does not throw: the caller must test held()
    // before it touches the file, and why() then gives the reason.
    explicit AccountsLock(const std::string& dir)
    {
        const std::string path = dir + "/.ulmora/accounts.lock";
        // A lock file removed or replaced between its open and its lock (its folder cleared by
        // hand while another client waited) guards nothing: every client must lock the file that
        // the name names, so it is opened again.
        for (int attempt = 0; attempt < kMaxLockOpens; ++attempt) {
            // O_CREAT makes the file on first use, and O_NOFOLLOW refuses a symbolic link in its
            // place. O_CLOEXEC matters for the lock too: a program started by this process would
            // otherwise inherit the descriptor and could keep the lock alive.
            m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            if (m_fd < 0) {
                m_why = std::string("cannot lock the accounts file: ") + std::strerror(errno);
                return;
            }
            // flock waits for the current holder. A signal can interrupt the wait with EINTR,
            // which is no refusal, so the call is repeated.
            while (::flock(m_fd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    m_why = std::string("cannot lock the accounts file: ") + std::strerror(errno);
                    ::close(m_fd);
                    m_fd = -1;
                    return;
                }
            }
            // fstat describes the file that was locked, lstat the one the path names now. If this
            // client waited on inode 10 while the file was removed and made anew as inode 11, the
            // two differ, and the lock on 10 is given up for another try.
            struct stat opened {}, named {};
            if (::fstat(m_fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
                && opened.st_ino == named.st_ino)
                return;
            ::close(m_fd);
            m_fd = -1;
        }
        // Reached after 16 locks on files that were already replaced. m_fd is -1 here, so held()
        // is false.
        m_why = "cannot lock the accounts file: it keeps being removed";
    }
    ~AccountsLock()
    {
        // Closing the descriptor drops the lock. The file itself stays, since removing it would
        // send the waiting clients back to open it again.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time and drop the lock early.
    AccountsLock(const AccountsLock&) = delete;
    AccountsLock& operator=(const AccountsLock&) = delete;
    bool held() const { return m_fd >= 0; }
    const std::string& why() const { return m_why; }

private:
    static constexpr int kMaxLockOpens = 16;
    int m_fd = -1;
    std::string m_why;
};

// Compares without stopping at the first difference.
bool sameText(const std::string& a, const std::string& b)
{
    // Lengths may differ openly: passwordHash gives 64 characters for every password, so its
    // length tells nothing about the password.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all positions. 'a' against 'c' leaves 0x02, and later equal
    // characters cannot clear it, because OR only adds bits.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Tests for a listening port with a bare TCP connection; no HTTP request is sent. A malformed
// address, a failed name lookup, a refusal and a timeout all end as false through the catch.
bool reachable(const std::string& url)
{
    try {
        const Poco::URI uri(url);
        if (uri.getHost().empty())
            return false;
        Poco::Net::StreamSocket socket;
        // Waits up to 2 seconds for the connection. Without a port in the address, Poco supplies
        // the usual one of the scheme, such as 80 for http.
        socket.connect(Poco::Net::SocketAddress(uri.getHost(), uri.getPort()), Poco::Timespan(2, 0));
        socket.close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Takes the folder of the running executable from Linux's /proc, so it does not depend on the
// working directory; "." is the fallback. "/opt/app/client" gives "/opt/app".
std::string programDir()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

LocalBackend::LocalBackend() = default;

// An unset or empty variable gives the default address. Empty items are dropped, so "a,,b" gives a
// and b, while "," alone gives an empty list, with which the handshake fails. Blanks are not
// trimmed.
std::vector<std::string> LocalBackend::syncUrlsFromEnvironment()
{
    std::vector<std::string> urls;
    const char* value = std::getenv("CORVENTA_SYNC_URLS");
    std::stringstream list(value && *value ? value : kDefaultSyncUrl);
    std::string url;
    while (std::getline(list, url, ','))
        if (!url.empty())
            urls.push_back(url);
    return urls;
}

// Read afresh for each startTest, and an empty value counts as unset.
std::string LocalBackend::descriptorDirFromEnvironment()
{
    const char* value = std::getenv("CORVENTA_DESCRIPTOR_DIR");
    if (value && *value)
        return value;
    return programDir() + "/descriptors";
}

bool LocalBackend::validEmail(const std::string& email)
{
    static const std::regex pattern(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)");
    return std::regex_match(email, pattern);
}

// The id becomes part of a file name in startTest. With neither "/" nor "." allowed, it cannot
// lead out of the descriptor folder. The ranges are spelled out so that the locale has no say.
bool LocalBackend::validTestId(const std::string& id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string LocalBackend::accountsPath() const
{
    // m_mutex is not recursive, so code that already holds it must not call this; load and save
    // build the path themselves for that reason.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputDir.empty() ? std::string() : m_outputDir + "/.ulmora/accounts";
}

// Creates just the last level, so outputDir itself must exist.
bool LocalBackend::initialize(const std::string& outputDir, const std::string& /*certificatePath*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputDir = outputDir;
    const std::string dir = outputDir + "/.ulmora";
    ::mkdir(dir.c_str(), 0700);
    // The result of mkdir is not looked at, since the folder is usually there from an earlier run.
    // chmod decides instead: it fails when there is no folder, and it narrows the rights of an
    // existing one to the owner.
    return ::chmod(dir.c_str(), 0700) == 0;
}

// One answering server is enough, and then the whole list is handed out, including addresses that
// were not tried or did not answer. On failure syncUrls keeps its old content. Addresses are tried
// in turn, so several dead ones add up their timeouts.
Status LocalBackend::handshake(const HandshakeRequest& /*request*/, std::vector<std::string>& syncUrls)
{
    const std::vector<std::string> urls = syncUrlsFromEnvironment();
    for (const std::string& url : urls) {
        if (reachable(url)) {
            syncUrls = urls;
            return Status::success();
        }
    }
    return Status::failure(NetworkFailure, "data server unreachable");
}

// Rebuilds the top level of the object with text values: {"cores":8,"gpu":null} becomes
// {"cores":"8","gpu":""}. Members that are themselves objects or arrays are left out. An empty
// description counts as an empty object.
Status LocalBackend::getDeviceInfo(const std::string& systemInfo, std::string& answer)
{
    if (systemInfo.empty()) {
        answer = "{}";
        return Status::success();
    }
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(systemInfo);
        // Throws when the text is valid JSON but no object, such as an array; the catch below
        // answers that like a syntax error.
        const Poco::JSON::Object::Ptr in = parsed.extract<Poco::JSON::Object::Ptr>();
        Poco::JSON::Object out;
        for (const auto& member : *in) {
            const Poco::Dynamic::Var& v = member.second;
            if (v.isEmpty())
                out.set(member.first, std::string());
            else if (v.isString() || v.isNumeric() || v.isBoolean())
                out.set(member.first, v.convert<std::string>());
        }
        std::ostringstream text;
        out.stringify(text);
        answer = text.str();
        return Status::success();
    } catch (const std::exception&) {
        return Status::failure(InternalError, "machine description is not a JSON object");
    }
}

Status LocalBackend::startTest(const std::string& testId, std::string& descriptor)
{
    // Must come before the path is built from the id.
    if (!validTestId(testId))
        return Status::failure(InternalError, "unknown test: " + testId);
    std::string why;
    platform::files::Refusal refusal;
    if (!platform::files::readRegularFile(descriptorDirFromEnvironment() + "/" + testId + ".json",
                                          kMaxDescriptorBytes, descriptor, refusal, why)) {
        // A missing file means that no such test exists; other refusals keep their reason in the
        // text, so that a damaged setup is not taken for a wrong id.
        if (refusal == platform::files::Refusal::Missing)
            return Status::failure(InternalError, "unknown test: " + testId);
        return Status::failure(InternalError, "descriptor of " + testId + " cannot be read: " + why);
    }
    return Status::success();
}

// The caller holds m_mutex. A caller that will save must hold AccountsLock as well; a plain reader
// needs none, because save renames a finished file into place and a read finds either the old or
// the new one. Use accounts only after true: a failed parse can leave it half filled.
bool LocalBackend::load(Accounts& accounts, std::string& why) const
{
    accounts = Accounts();
    const std::string path = m_outputDir + "/.ulmora/accounts";
    std::string text;
    std::string reason;
    platform::files::Refusal refusal;
    if (!platform::files::readRegularFile(path, kMaxAccountsBytes, text, refusal, reason)) {
        // The first registration depends on this: a missing file is an empty set of accounts, not
        // an error.
        if (refusal == platform::files::Refusal::Missing)
            return true; // no accounts yet
        why = "accounts file cannot be read: " + reason;
        std::cerr << "[ulmora] " << why << ": " << path << std::endl;
        return false;
    }
    try {
        Poco::JSON::Parser parser;
        const auto root = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
        accounts.session = root->optValue<std::string>("session", "");
        if (auto users = root->getObject("users")) {
            for (const auto& member : *users) {
                const auto u = member.second.extract<Poco::JSON::Object::Ptr>();
                Account a;
                a.email = u->optValue<std::string>("email", "");
                a.salt = u->optValue<std::string>("salt", "");
                a.hash = u->optValue<std::string>("hash", "");
                // A count that is no whole number of rounds within the bound is no count of ours.
                const Poco::Dynamic::Var count = u->has("iterations") ? u->get("iterations") : Poco::Dynamic::Var(kIterations);
                // A fraction such as 1.5 or a count written as text becomes 0 and is refused
                // below.
                const long long rounds = count.isInteger() ? count.convert<long long>() : 0;
                // Clamped before it is narrowed to int: 5000000000 would not fit, but becomes
                // 1000001.
                a.iterations = int(std::clamp<long long>(rounds, 0, kMaxIterations + 1LL));
                // One bad count refuses the whole file. Skipping just that entry would lose the
                // account at the next save, which writes back only what was loaded.
                if (rounds < 1 || rounds > kMaxIterations) {
                    why = "accounts file is damaged: the iteration count of " + member.first + " is "
                          + count.convert<std::string>() + ", outside 1 to " + std::to_string(kMaxIterations);
                    std::cerr << "[ulmora] " << why << std::endl;
                    accounts = Accounts();
                    return false;
                }
                accounts.users[member.first] = a;
            }
        }
        return true;
    } catch (const std::exception&) {
        why = "accounts file is damaged";
        return false;
    }
}

// Writes the complete set, so accounts must come from a load made under the same AccountsLock. The
// field names must match those load reads.
bool LocalBackend::save(const Accounts& accounts, std::string& why) const
{
    Poco::JSON::Object root;
    Poco::JSON::Object::Ptr users = new Poco::JSON::Object;
    for (const auto& entry : accounts.users) {
        Poco::JSON::Object::Ptr u = new Poco::JSON::Object;
        u->set("email", entry.second.email);
        u->set("salt", entry.second.salt);
        u->set("hash", entry.second.hash);
        u->set("iterations", entry.second.iterations);
        users->set(entry.first, u);
    }
    root.set("users", users);
    root.set("session", accounts.session);

    std::ostringstream text;
    root.stringify(text);
    const std::string bytes = text.str();

    // Written under a name of this write's own, created exclusively (never through a link or
    // into another client's write), owner-only from the start, then renamed over the file.
    const std::string path = m_outputDir + "/.ulmora/accounts";
    std::string temp = path + ".XXXXXX";
    // mkostemp puts the chosen name into temp in place, hence the writable buffer. The file lies
    // beside the target because rename cannot cross file systems.
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot write the accounts file: ") + std::strerror(errno);
        return false;
    }
    bool written = true;
    // write may take fewer bytes than offered. Of 10000 bytes with 4096 taken, the next round
    // offers the remaining 5904 from offset 4096.
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += size_t(n);
    }
    // The bytes must reach the disk before the rename; otherwise a crash could leave the accounts
    // name on an incomplete file.
    written = written && ::fsync(fd) == 0;
    // Saved now because close may overwrite errno.
    const int error = errno;
    // close stands first so that it also runs after a failed write.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        // If the bytes were written, the rename failed and errno is its own; after a failed write
        // or fsync the saved value holds the reason.
        why = std::string("cannot write the accounts file: ") + std::strerror(written ? errno : error);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Derives 32 bytes, given as 64 hex characters. Stored hashes depend on the digest, the length and
// the hex form alike, so changing one of them locks out the existing accounts. Call it without
// m_mutex; the counter is atomic for that reason.
std::string LocalBackend::passwordHash(const std::string& salt, const std::string& password,
                                       int iterations)
{
    m_hashRounds += iterations;
    Poco::PBKDF2Engine<Poco::HMACEngine<Poco::SHA1Engine>> engine(salt, iterations, 32);
    engine.update(password);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

Status LocalBackend::login(const std::string& userName, const std::string& password)
{
    // The hash takes a while on purpose; it runs outside the lock, so that nothing else (the
    // stored user name asked at exit, a log-out) waits for it.
    Account probe{"", "0", "", kIterations};
    // Until a known account replaces it, probe carries the hash "0", which no 64-character result
    // can equal.
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Accounts accounts;
        std::string why;
        if (!load(accounts, why))
            return Status::failure(InternalError, why);
        const auto it = accounts.users.find(userName);
        known = it != accounts.users.end();
        // The hash is computed for unknown names too, so both refusals take as long.
        if (known)
            probe = it->second;
    }
    // Computed before known is looked at. Testing known first would skip the hash for unknown
    // names.
    const bool match = sameText(passwordHash(probe.salt, password, probe.iterations), probe.hash);
    if (!known || !match)
        return Status::failure(InvalidCredentials, "invalid user name or password");

    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutex comes first and the folder lock second, as in logout and registerUser. Taking them
    // the other way round in one place could leave two threads waiting for each other.
    const AccountsLock folder(m_outputDir);
    if (!folder.held())
        return Status::failure(InternalError, folder.why());
    Accounts accounts;
    std::string why;
    if (!load(accounts, why))
        return Status::failure(InternalError, why);
    // The account may have changed while its hash was computed.
    const auto it = accounts.users.find(userName);
    // The password was checked against probe, so the stored account must still be that one. If the
    // name was registered anew meanwhile, its salt differs and the log-in is refused.
    if (it == accounts.users.end() || it->second.salt != probe.salt || it->second.hash != probe.hash
        || it->second.iterations != probe.iterations)
        return Status::failure(InvalidCredentials, "invalid user name or password");
    // The file holds one session, so a log-in replaces the name of whoever was logged in before.
    accounts.session = userName;
    if (!save(accounts, why))
        return Status::failure(InternalError, why);
    return Status::success();
}

Status LocalBackend::logout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AccountsLock folder(m_outputDir);
    if (!folder.held())
        return Status::failure(InternalError, folder.why());
    Accounts accounts;
    std::string why;
    if (!load(accounts, why))
        return Status::failure(InternalError, why);
    // Without a session there is nothing to change, and the file is not rewritten.
    if (accounts.session.empty())
        return Status::success();
    accounts.session.clear();
    if (!save(accounts, why))
        return Status::failure(InternalError, why);
    return Status::success();
}

// Checks, hashes, checks again under both locks and then writes. The new user is not logged in by
// this: the session stays as it was.
Status LocalBackend::registerUser(const std::string& email, const std::string& userName,
                                  const std::string& password)
{
    if (userName.empty() || password.empty())
        return Status::failure(InvalidCredentials, "user name and password must not be empty");
    if (!validEmail(email))
        return Status::failure(InvalidEmail, "invalid e-mail address");
    // Refused names and addresses are told before the hash is computed, and again after it,
    // outside the lock, since another registration may have come in between.
    const auto refusal = [&](Accounts& accounts, std::string& why, Status& status) {
        if (!load(accounts, why)) {
            status = Status::failure(InternalError, why);
            return true;
        }
        // Both reasons can apply: a taken name (0x4) and a taken address (0x8) give code 0xC,
        // while the text then speaks of the name alone.
        int32_t refused = 0;
        if (accounts.users.count(userName))
            refused |= UserNameTaken;
        for (const auto& entry : accounts.users)
            if (entry.second.email == email)
                refused |= EmailTaken;
        if (refused)
            status = Status::failure(refused, refused & UserNameTaken ? "user name is taken" : "e-mail address is taken");
        return refused != 0;
    };
    Status status;
    std::string why;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Accounts accounts;
        if (refusal(accounts, why, status))
            return status;
    }
    Account account;
    account.email = email;
    account.salt = randomSalt();
    account.iterations = kIterations;
    // Salt and count are stored with the hash, because login needs the same two to repeat it.
    // Raising kIterations therefore leaves older accounts usable.
    account.hash = passwordHash(account.salt, password, account.iterations);

    std::lock_guard<std::mutex> lock(m_mutex);
    const AccountsLock folder(m_outputDir);
    if (!folder.held())
        return Status::failure(InternalError, folder.why());
    // A fresh read; the set from the first check may be out of date and saving it would undo
    // another client's change.
    Accounts accounts;
    if (refusal(accounts, why, status))
        return status;
    accounts.users[userName] = account;
    if (!save(accounts, why))
        return Status::failure(InternalError, why);
    return Status::success();
}

// Reads the file on each call, so it also sees a log-in made by another process. An unreadable
// file gives an empty name, just like no session.
std::string LocalBackend::storedUserName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Accounts accounts;
    std::string why;
    return load(accounts, why) ? accounts.session : std::string();
}

// "login=0x1,startTest=256" makes login fail with code 1 and startTest with 256. Base 0 lets
// strtol take hexadecimal and, with a leading 0, octal. Items without "=" are skipped, and a
// repeated name keeps its last code.
FaultBackend::FaultBackend(std::shared_ptr<Backend> inner, const std::string& faults)
    : m_inner(std::move(inner))
{
    std::stringstream list(faults);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        m_faults[item.substr(0, eq)] = static_cast<int32_t>(std::strtol(item.c_str() + eq + 1, nullptr, 0));
    }
}

// The name must match exactly, blanks included. status is written only when the operation is to
// fail.
bool FaultBackend::fails(const char* operation, Status& status) const
{
    const auto it = m_faults.find(operation);
    if (it == m_faults.end())
        return false;
    status = Status::failure(it->second, std::string("injected fault in ") + operation);
    return true;
}

// Passed on without asking fails, so naming it in the faults has no effect.
bool FaultBackend::initialize(const std::string& outputDir, const std::string& certificatePath)
{
    return m_inner->initialize(outputDir, certificatePath);
}

// As in the calls below, an injected fault answers before the inner backend is reached, so it sees
// nothing of the call and the output argument stays untouched.
Status FaultBackend::handshake(const HandshakeRequest& request, std::vector<std::string>& syncUrls)
{
    Status s;
    return fails("handshake", s) ? s : m_inner->handshake(request, syncUrls);
}

Status FaultBackend::getDeviceInfo(const std::string& systemInfo, std::string& answer)
{
    Status s;
    return fails("getDeviceInfo", s) ? s : m_inner->getDeviceInfo(systemInfo, answer);
}

Status FaultBackend::startTest(const std::string& testId, std::string& descriptor)
{
    Status s;
    return fails("startTest", s) ? s : m_inner->startTest(testId, descriptor);
}

Status FaultBackend::login(const std::string& userName, const std::string& password)
{
    Status s;
    return fails("login", s) ? s : m_inner->login(userName, password);
}

Status FaultBackend::logout()
{
    Status s;
    return fails("logout", s) ? s : m_inner->logout();
}

Status FaultBackend::registerUser(const std::string& email, const std::string& userName,
                                  const std::string& password)
{
    Status s;
    return fails("registerUser", s) ? s : m_inner->registerUser(email, userName, password);
}

// Returns a plain string with no room for an error code, so it is always passed on.
std::string FaultBackend::storedUserName()
{
    return m_inner->storedUserName();
}

} // namespace ulmora
