// kelmora-cli refuses bad settings before any request.

#include "refused_settings.h"

namespace {

class BadSettings : public testsite::RefusedSettings {
protected:
    // The command is `numbers` because it parses without further arguments, so a refusal comes
    // from the settings and not from bad usage. The last argument is the prefix of the program's
    // messages.
    BadSettings() : RefusedSettings(KELMORA_CLI_PATH, {"numbers"}, "kelmora-cli: ") {}
};

TEST_F(BadSettings, CaFilesAreRefusedAtStartUp) {
    expect_bad_ca_files_refused();
}

TEST_F(BadSettings, ProfilesAreRefusedAtStartUpNamingTheKey) {
    expect_bad_profiles_refused();
}

TEST_F(BadSettings, EachMessageNamesItsVariable) {
    expect_variables_named();
}

TEST_F(BadSettings, ASiteWithALineBreakIsQuotedOnOneLine) {
    expect_line_break_quoted();
}

} // namespace
