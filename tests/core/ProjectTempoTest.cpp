// The project tempo and key of a user: off at first, then what they chose last, kept under
// their address (another user has their own), with the tempo held in 60 ... 200.
#include "core/ProjectTempo.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quorvel;

TEST(ProjectTempoTest, EachUserGetsBackWhatTheyChoseLast) {
    const QString ada = QStringLiteral("ada@example.com");
    const QString bob = QStringLiteral("bob@example.com");
    {
        ProjectTempo tempo;
        tempo.setUserEmail(ada);
        EXPECT_EQ(tempo.setting(), ProjectSetting{}) << "off until turned on";
        QSignalSpy changed(&tempo, &ProjectTempo::changed);
        tempo.setOn(true);
        tempo.setBpm(250);
        tempo.setKey(MusicalKey::aMinor);
        tempo.setKey(MusicalKey::aMinor);
        EXPECT_EQ(changed.count(), 3) << "a choice that changes nothing is not announced";
        EXPECT_EQ(tempo.setting().bpm, 200);
        tempo.setBpm(12);
        EXPECT_EQ(tempo.setting().bpm, 60);
        tempo.setBpm(124);
    }
    ProjectTempo again;
    again.setUserEmail(ada);
    const ProjectSetting chosen{true, 124, MusicalKey::aMinor};
    EXPECT_EQ(again.setting(), chosen);
    again.setUserEmail(bob);
    EXPECT_EQ(again.setting(), ProjectSetting{});
    again.setUserEmail(std::nullopt);
    again.setOn(true); // nobody signed in: not kept
    again.setUserEmail(bob);
    EXPECT_FALSE(again.isOn());
    again.setUserEmail(ada);
    EXPECT_EQ(again.setting(), chosen);

    EXPECT_EQ(ProjectTempo::fromBytes("not json"), ProjectSetting{});
    EXPECT_EQ(ProjectTempo::fromBytes(R"({"on":true,"bpm":999,"key":"H"})"),
              (ProjectSetting{true, 200, std::nullopt}));
}
