/*
 * Checks that ParseCommandLine turns an argument list into a CommandLine's flags, folder and error
 * message, and leaves what it does not take for Qt in rest. One table row drives one parse, and
 * the row's first argument labels any failure.
 */
#include "shell/cmdline.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ups;

namespace {
// Puts a program name in front so each row lists only its options and argv[0] is always there; the
// const_cast is needed because the parser takes char** while the literals are const.
CommandLine parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "upsmonitor");
    return ParseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}
}  // namespace

TEST(CommandLine, OptionsAndErrors)
{
    const struct {
        std::vector<const char*> args;
        bool help, version, paths;
        const char* folder;
        bool error;
        size_t forQt;  // arguments left for Qt, argv[0] included
    } rows[] = {
        {{}, false, false, false, "", false, 1},
        {{"--help"}, true, false, false, "", false, 1},
        {{"-h"}, true, false, false, "", false, 1},
        {{"--version"}, false, true, false, "", false, 1},
        {{"--autostart"}, false, false, false, "", false, 1},
        {{"--paths", "--folder", "/srv/ups"}, false, false, true, "/srv/ups", false, 1},
        {{"--folder=/var/lib/upsmonitor"}, false, false, false, "/var/lib/upsmonitor", false, 1},
        {{"-platform", "offscreen"}, false, false, false, "", false, 3},
        {{"--folder"}, false, false, false, "", true, 1},
        {{"--folder="}, false, false, false, "", true, 1},
        {{"--bogus"}, false, false, false, "", true, 1},
        {{"stray"}, false, false, false, "", true, 1},
    };
    for (const auto& r : rows) {
        const CommandLine cl = parse(r.args);
        // Used only to name the failing row in test output.
        const std::string what = r.args.empty() ? "(none)" : r.args[0];
        EXPECT_EQ(cl.help, r.help) << what;
        EXPECT_EQ(cl.version, r.version) << what;
        EXPECT_EQ(cl.paths, r.paths) << what;
        EXPECT_EQ(cl.folder, QString::fromUtf8(r.folder)) << what;
        // The error is a message, not a flag: an empty message means the parse succeeded.
        EXPECT_EQ(!cl.error.isEmpty(), r.error) << what;
        if (!r.error) {
            // The extra slot is the terminating null. For example, "-platform offscreen" gives
            // argv[0], the two arguments and a null, so the size is 4.
            ASSERT_EQ(cl.rest.size(), r.forQt + 1) << what;  // null-terminated
            EXPECT_EQ(cl.rest.back(), nullptr);
        }
    }
    // These two flags have no column in the table, so each gets one parse of its own.
    EXPECT_TRUE(parse({"--autostart"}).autostart);
    EXPECT_TRUE(parse({"--test-hook"}).testHook);
}
