// corvel-render's command line itself: help and version where a script looks
// for them, and an empty name, which is no file or folder at all.

#include "render/Cli.h"
#include "render/Fixtures.h"

#include <gtest/gtest.h>

namespace
{
    using clitest::Scratch;
} // namespace

TEST_F (Scratch, HelpAndVersionGoToStandardOutput)
{
    for (const char* option : { "--help", "--version", "--list" })
    {
        const auto result = clitest::run ({ option });
        EXPECT_EQ (result.exitCode, 0) << option;
        EXPECT_TRUE (result.out.contains ("corvel-render") || result.out.contains ("Programs")) << option;
        EXPECT_FALSE (result.err.contains ("corvel-render:")) << option;
    }
    EXPECT_TRUE (clitest::run ({ "--version" }).out.contains (QVK_PRODUCT_VERSION));
    EXPECT_TRUE (clitest::run ({ "--help" }).out.contains ("--overwrite"));
    EXPECT_TRUE (clitest::run ({ "--help" }).out.contains ("Exit codes"));
}

// An empty name (an unset shell variable) is no file or folder, not the
// current folder; a batch refused before any work leaves no FOLDER behind.
TEST_F (Scratch, AnEmptyNameAndARefusedBatchChangeNothing)
{
    audio ("in.wav");
    const auto before = snapshot();
    for (const auto& arguments :
         { juce::StringArray{ "", "-o", at ("out").getFullPathName() }, juce::StringArray{ at ("in.wav").getFullPathName(), "" },
           juce::StringArray{ "", at ("x.wav").getFullPathName() } })
    {
        SCOPED_TRACE (arguments.joinIntoString ("|"));
        const auto result = clitest::run (arguments, folder);
        EXPECT_EQ (result.exitCode, 2) << result.all();
        EXPECT_TRUE (result.err.contains ("empty name")) << result.err;
    }

    ASSERT_TRUE (at ("nothing").createDirectory());
    const auto refused = clitest::run ({ at ("nothing").getFullPathName(), "-o", at ("out").getFullPathName() }, folder);
    EXPECT_EQ (refused.exitCode, 2) << refused.all();
    at ("nothing").deleteRecursively();
    EXPECT_EQ (snapshot(), before) << "no folder was made";
}
