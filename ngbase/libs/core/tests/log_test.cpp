/*
 * Checks the placeholder formatter, the exception for failed requirements and the logger by
 * comparing their exact output texts. In the logger tests a message goes from write() to the
 * logger's sinks in the order they were added, skipping those whose level is above the message's.
 * Sinks are registered by address and live on the test's stack, and the default logger is shared
 * by the whole process, so a sink added to it has to be removed before its test ends. The last
 * test forks a child to observe logging while a process exits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "ng/formatter.h"
#include "ng/log.h"
#include "ng/require.h"

namespace {

TEST(Formatter, Expansion)
{
    struct Case {
        const char* name;
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    // An unfilled placeholder expands to nothing and surplus arguments are dropped. "%%" is
    // consumed as a pair first: "%%s" gives a literal "%s" and leaves "a" unused, while "%%%s" is
    // an escaped percent followed by a real placeholder that has no argument.
    const std::vector<Case> cases = {
        {"too few arguments", "%s-%s", {"a"}, "a-"},
        {"too many arguments", "%s-%s", {"a", "b", "c"}, "a-b"},
        {"trailing percent", "50%", {}, "50%"},
        {"other conversion", "%x %d", {"a"}, "%x %d"},
        {"escaped placeholder", "%%s", {"a"}, "%s"},
        {"percent then placeholder", "%%%s", {}, "%"},
        {"parser message", "JSON parser error at line %s byte %s", {"3", "14"},
         "JSON parser error at line 3 byte 14"},
        {"empty", "", {"a"}, ""},
    };
    for (const auto& c : cases) {
        ng::Formatter f(c.format);
        for (const auto& a : c.args)
            f.arg(a);
        EXPECT_EQ(f.str(), c.expected) << c.name;
        // Expanding must not use up the arguments, so a second str() and the call operator without
        // arguments give the same text.
        EXPECT_EQ(f.str(), c.expected) << c.name << " (expanded twice)";
        EXPECT_EQ(f(), c.expected) << c.name;
    }
}

TEST(Formatter, ArgumentTexts)
{
    EXPECT_EQ(ng::Formatter("%s").arg(-5).str(), "-5");
    // 2 to the power 32 does not fit in 32 bits, so this fails if the argument is narrowed on the
    // way. INT32_MIN below has no positive counterpart in 32 bits, which catches a conversion that
    // negates first.
    EXPECT_EQ(ng::Formatter("%s").arg(std::int64_t(1) << 32).str(), "4294967296");
    EXPECT_EQ(ng::Formatter("%s").arg(INT32_MIN).str(), "-2147483648");
    // A null argument counts as empty text, and a null format yields an empty result whatever
    // arguments follow.
    EXPECT_EQ(ng::Formatter("[%s]").arg(static_cast<const char*>(nullptr)).str(), "[]");
    EXPECT_EQ(ng::Formatter(nullptr).arg("x").str(), "");
    EXPECT_EQ(ng::Formatter("%s/%s")(1, 2), "1/2");
    EXPECT_EQ(ng::Formatter("%s:%s %s:%s")("a", 1, "b", 2), "a:1 b:2");
    EXPECT_EQ(ng::Formatter("<%s>")(std::string("s")), "<s>");
    EXPECT_EQ(ng::Formatter("<%s>")("c"), "<c>");
}

TEST(Require, MessageComposition)
{
    struct Case {
        const char* msg;
        const char* location;
        const char* expected;
    };
    // An empty message or location is treated like a null one. The closing period appears only
    // when both are absent.
    const Case cases[] = {
        {"m", "here", "Required condition not met. Msg: \"m\", here"},
        {"m", nullptr, "Required condition not met. Msg: \"m\""},
        {"m", "", "Required condition not met. Msg: \"m\""},
        {nullptr, "here", "Required condition not met, here"},
        {"", "here", "Required condition not met, here"},
        {nullptr, nullptr, "Required condition not met."},
    };
    for (const auto& c : cases) {
        const ng::require_failed e(c.msg, c.location);
        EXPECT_STREQ(e.what(), c.expected);
        EXPECT_EQ(e.msg, c.msg ? c.msg : "");
        EXPECT_EQ(e.location, c.location ? c.location : "");
        const ng::require_failed copy(e);
        EXPECT_STREQ(copy.what(), c.expected);
    }
    // A message of 5000 characters has to come through whole, which rules out composing the text
    // in a small fixed buffer.
    const std::string longMsg(5000, 'x');
    const ng::require_failed big(longMsg.c_str(), "loc");
    EXPECT_EQ(std::string(big.what()), "Required condition not met. Msg: \"" + longMsg + "\", loc");
}

TEST(Require, ThrowRequireFailed)
{
    try {
        ng::throwRequireFailed("x", "some/file", 12, "f", nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        // With a null message the "Msg:" part is left out, and the condition, function, file and
        // line together form the location.
        EXPECT_STREQ(e.what(), "Required condition not met, cond: (x) in f, file: some/file:#12");
    }
    try {
        ng::throwRequireFailed("a < b", "g.cpp", 7, "ns::g", "too small");
        ADD_FAILURE() << "no exception";
    } catch (const ng::require_failed& e) {
        EXPECT_EQ(e.location, "cond: (a < b) in ns::g, file: g.cpp:#7");
        EXPECT_EQ(e.msg, "too small");
        EXPECT_STREQ(e.what(),
                     "Required condition not met. Msg: \"too small\", cond: (a < b) in ns::g, "
                     "file: g.cpp:#7");
    }
}

TEST(Log, LevelNames)
{
    const char* expected[] = {"ANY", "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "NONE"};
    for (int i = 0; i <= 7; ++i)
        EXPECT_STREQ(ng::log::levelName(i), expected[i]);
    // Numbers outside 0 to 7 on either side must give a fixed name rather than index past the
    // table.
    EXPECT_STREQ(ng::log::levelName(9), "UNKNW");
    EXPECT_STREQ(ng::log::levelName(-1), "UNKNW");
}

// Records what a sink receives. It copies the formatted text into lines, so the records stay valid
// after the message is gone.
struct CaptureSink : ng::log::Sink {
    explicit CaptureSink(int level) : ng::log::Sink(level) {}
    void write(const ng::log::Message& m) override
    {
        lines.push_back(m.formatted());
        formattedAddress = &m.formatted();
    }
    std::vector<std::string> lines;
    const std::string* formattedAddress = nullptr;
};

struct ThrowingSink : ng::log::Sink {
    void write(const ng::log::Message&) override { throw std::runtime_error("sink failed"); }
};

TEST(Log, SinksByLevel)
{
    ng::log::Logger logger;
    CaptureSink all(ng::log::ANY), warn(ng::log::WARN);
    logger.addSink(&all);
    logger.addSink(&warn);
    ng::log::write(&logger, ng::log::INFO, "info");
    ng::log::write(&logger, ng::log::WARN, "warn");
    ng::log::write(&logger, ng::log::ERROR, std::string("error"));
    ng::log::write(&logger, ng::log::FATAL, "fatal");
    // Level 9 has no name but is still above WARN, so both sinks take it as UNKNW. The null text
    // in the next call is logged as an empty message.
    ng::log::write(&logger, 9, "odd");
    ng::log::write(&logger, ng::log::DEBUG, nullptr);
    EXPECT_EQ(all.lines, (std::vector<std::string>{"[INFO ]: info", "[WARN ]: warn",
                                                   "[ERROR]: error", "[FATAL]: fatal",
                                                   "[UNKNW]: odd", "[DEBUG]: "}));
    EXPECT_EQ(warn.lines, (std::vector<std::string>{"[WARN ]: warn", "[ERROR]: error",
                                                    "[FATAL]: fatal", "[UNKNW]: odd"}));

    EXPECT_TRUE(logger.removeSink(&warn));
    // Removing a sink that is no longer registered reports false and changes nothing. The count of
    // 4 below shows that the later ERROR did not reach it.
    EXPECT_FALSE(logger.removeSink(&warn));
    ng::log::write(&logger, ng::log::ERROR, "after");
    EXPECT_EQ(warn.lines.size(), 4u);
    EXPECT_EQ(all.lines.back(), "[ERROR]: after");
}

TEST(Log, MessageFormatsOnce)
{
    ng::log::Message m("text", ng::log::WARN);
    const std::string& first = m.formatted();
    EXPECT_EQ(first, "[WARN ]: text");
    // Equal addresses show that the message keeps its formatted text and hands out the same string
    // again, so several sinks can share it.
    EXPECT_EQ(&m.formatted(), &first);
}

TEST(Log, ThrowingSinkReleasesTheLock)
{
    ng::log::Logger logger;
    CaptureSink before(ng::log::ANY), after(ng::log::ANY);
    ThrowingSink thrower;
    logger.addSink(&before);
    logger.addSink(&thrower);
    logger.addSink(&after);
    // The sink's exception passes through write() to the caller. Sinks are served in the order
    // they were added, so the first has its line already.
    try {
        ng::log::write(&logger, ng::log::ERROR, "boom");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sink failed");
    }
    EXPECT_EQ(before.lines.size(), 1u);
    EXPECT_TRUE(after.lines.empty()); // sinks after the thrower do not see the message

    // The mutex is free again: another thread can take it and write.
    bool locked = false;
    // The lock is probed from another thread because calling try_lock on a std::mutex the caller
    // already owns is undefined. try_lock also returns at once, so a lock left held fails the test
    // instead of hanging it. The join makes reading the flag afterwards free of a race.
    std::thread t([&] {
        locked = logger.mutex.try_lock();
        if (locked)
            logger.mutex.unlock();
    });
    t.join();
    EXPECT_TRUE(locked);
    // Without this removal the next write would throw again before reaching the last sink.
    logger.removeSink(&thrower);
    ng::log::write(&logger, ng::log::INFO, "again");
    EXPECT_EQ(after.lines, std::vector<std::string>{"[INFO ]: again"});
}

TEST(Log, DefaultLoggerAndFallbackPrint)
{
    ng::log::Logger* def = ng::log::defaultLogger();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(ng::log::defaultLogger(), def);
    // Exactly one sink is expected, so this also fails if an earlier test leaves its own sink on
    // the shared logger.
    ASSERT_EQ(def->sinks.size(), 1u);
    EXPECT_EQ(def->sinks[0]->level, ng::log::ANY);

    ng::log::Logger empty;
    testing::internal::CaptureStdout();
    ng::log::write(def, ng::log::ERROR, "printed");
    // A logger without sinks, and a null logger, both print to stdout in the same format as the
    // default sink.
    ng::log::write(&empty, ng::log::INFO, "fallback");
    ng::log::write(nullptr, ng::log::WARN, "no logger");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ERROR]: printed\n[INFO ]: fallback\n[WARN ]: no logger\n");

    CaptureSink capture(ng::log::INFO);
    def->addSink(&capture);
    testing::internal::CaptureStdout();
    ng::log::write(def, ng::log::INFO, "both");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INFO ]: both\n");
    // The default logger outlives this function, so leaving the local sink registered would give
    // later writes a dangling pointer.
    EXPECT_TRUE(def->removeSink(&capture));
    EXPECT_EQ(capture.lines, std::vector<std::string>{"[INFO ]: both"});
}

TEST(Log, ConcurrentWritesDoNotInterleave)
{
    ng::log::Logger logger;
    CaptureSink sink(ng::log::ANY);
    logger.addSink(&sink);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run. Four threads with 500 writes make the 2000 lines expected below; a lost append would
    // lower that count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 500; ++i)
                ng::log::write(&logger, ng::log::INFO, ("thread " + std::to_string(t)).c_str());
        });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(sink.lines.size(), 2000u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const auto& line : sink.lines)
        EXPECT_EQ(line.rfind("[INFO ]: thread ", 0), 0u);
}

// A static object destroyed at exit still logs through the default logger. A child process
// runs the exit so its output can be checked.
struct LogsAtExit {
    ~LogsAtExit() { ng::log::write(ng::log::defaultLogger(), ng::log::INFO, "logged at exit"); }
};

TEST(Log, UsableDuringExit)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text still buffered at the fork would be copied into the child and flushed into the pipe at
    // its exit, spoiling the expected output.
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        // Exit handlers and static destructors run in reverse order of registration. The object is
        // constructed before the hook is registered, so the hook's line comes out first.
        static LogsAtExit instance;
        (void)instance;
        std::atexit([] { ng::log::write(ng::log::defaultLogger(), ng::log::WARN, "exit hook"); });
        // std::exit is needed here: _exit would skip the handlers, the static destructors and the
        // flush of stdout.
        std::exit(0);
    }
    // The parent has to close its copy of the write end, or read() would never report end of file
    // and the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot block on a full pipe. The
    // status check then catches a crash during exit even if the text was complete.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, "[WARN ]: exit hook\n[INFO ]: logged at exit\n");
}

} // namespace
