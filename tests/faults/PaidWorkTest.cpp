// Paid work under faults, through the companion against the development server: a creation
// whose answer is lost is adopted, never asked for twice; a refusal is waited out; a failure
// after the sound was paid for keeps the run, and `resume` finishes it once the service is
// well; nothing is paid for when the library cannot take the stems.
#include "FaultRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// The case that holds the creation's answer for 4000 relies on the 3000 given here as the
// time-out. Raise this to 4000 or more and that answer arrives in time, so the case passes without
// testing anything.
const QStringList pace = {QStringLiteral("--client-pause"), QStringLiteral("20"),
                          QStringLiteral("--client-timeout"), QStringLiteral("3000")};

// Both tallies start at zero, so a run that asked the service for nothing compares as 0 and 0.
struct Counts {
    int generations = 0;
    int separations = 0;
};

// The model is looked at first: a name containing "demucs" counts as a separation whatever its
// prompt. Other predictions count as generations only when their prompt begins with the given
// text, so one that carries more text after it still counts and one for another prompt does not.
Counts predictionsOf(const test::FaultRun& run, const QString& prompt) {
    Counts counts;
    for (const auto& prediction : run.predictions()) {
        if (prediction.model.contains(u"demucs"))
            ++counts.separations;
        else if (prediction.prompt.startsWith(prompt))
            ++counts.generations;
    }
    return counts;
}

// Every case must reach the same end, two stored stems from a single generation, by one of two
// ways: generate succeeds despite the fault, or it fails with a resumable run that is healed and
// resumed.
TEST(PaidWorkTest, EachFaultEndsWithEveryStemStoredFromOnePredictionOfEach) {
    struct Case {
        QString name;
        QStringList fault;
        // What the first generate says: 0 when it succeeds, else a part of its last line.
        int exitCode;
        QString message;
    };
    // Where a fault has a number after its route, 0.5 goes with cases that generate must get
    // through by itself and 1 with cases it cannot, which therefore expect exit code 1 and a
    // message.
    const QList<Case> cases = {
        // The creation reached the service; its answer is cut, unreadable or too late.
        {QStringLiteral("create answer cut"),
         {QStringLiteral("--cut"), QStringLiteral("create")},
         0,
         {}},
        {QStringLiteral("create answer unreadable"),
         {QStringLiteral("--malformed"), QStringLiteral("create")},
         0,
         {}},
        {QStringLiteral("create answer past the time-out"),
         {QStringLiteral("--hold"), QStringLiteral("create=4000")},
         0,
         {}},
        // Refusals are waited out, on every route that pays or signs in.
        {QStringLiteral("429 on create"),
         {QStringLiteral("--fail"), QStringLiteral("create=0.5:429")},
         0,
         {}},
        {QStringLiteral("429 on upload"),
         {QStringLiteral("--fail"), QStringLiteral("upload=0.5:429")},
         0,
         {}},
        {QStringLiteral("500 on status"),
         {QStringLiteral("--fail"), QStringLiteral("status=0.5:500")},
         0,
         {}},
        {QStringLiteral("malformed status"),
         {QStringLiteral("--malformed"), QStringLiteral("status=0.5")},
         0,
         {}},
        // After the sound was paid for: the run is kept, and finished by resume.
        {QStringLiteral("mix not audio"),
         {QStringLiteral("--malformed"), QStringLiteral("mix")},
         1,
         QStringLiteral("The generated sound is not readable audio")},
        {QStringLiteral("one stem always failing"),
         {QStringLiteral("--fail"), QStringLiteral("vocals=1:500")},
         1,
         QStringLiteral("Not every chosen stem was stored")},
        {QStringLiteral("upload always failing"),
         {QStringLiteral("--fail"), QStringLiteral("upload=1:500")},
         1,
         QStringLiteral("Failed to upload audio file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new run for each case is what lets the totals below be exact: the prompt is the same
        // in all cases, so predictions shared between them would add up.
        test::FaultRun run(pace + c.fault);
        // A failed ASSERT returns from the whole test, so the remaining cases are not tried
        // either. The EXPECT checks further down let the loop go on to the next case.
        ASSERT_EQ(run.signUp(QStringLiteral("paid@example.com")).exitCode, 0);
        const QString prompt = QStringLiteral("paid work");
        const auto generate = run.run({QStringLiteral("generate"), prompt,
                                       QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
        EXPECT_EQ(generate.exitCode, c.exitCode) << generate.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(generate.lastLine().contains(c.message)) << generate.err.toStdString();
            EXPECT_TRUE(generate.lastLine().contains(QStringLiteral("can be resumed")))
                << generate.err.toStdString();
            // The fault has to be lifted before resume. With "vocals=1:500" still in force, for
            // example, the same stem would fail again and the run could not be finished.
            run.heal();
            const auto resumed = run.run({QStringLiteral("resume")});
            EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        }
        // Two, because two stems were asked for, vocals and drums. The number is the same after a
        // direct success and after a resume, so a stem stored twice would show up as well.
        EXPECT_EQ(run.storedWithPrompt(prompt), 2);
        const Counts counts = predictionsOf(run, prompt);
        // This is the heart of the test: after a lost answer or a resume, a second generation
        // would make this 2, meaning the same sound had been paid for twice.
        EXPECT_EQ(counts.generations, 1);
        // A separation that failed for good is made again by resume; none is left running.
        EXPECT_GE(counts.separations, 1);
        if (c.exitCode == 0) {
            EXPECT_EQ(counts.separations, 1);
        }
        EXPECT_TRUE(run.leftovers().isEmpty()) << run.leftovers().join(u' ').toStdString();
    }
}

// Each case damages the library path between sign-up and generate, then expects a failure that
// names the cause and a service that has seen no prediction.
TEST(PaidWorkTest, ALibraryThatCannotTakeTheStemsIsFoundOutBeforeAnythingIsPaidFor) {
    struct Case {
        QString name;
        // A function rather than a ready-made path, because the library's place is known only once
        // the case's run exists.
        std::function<void(const QString& library)> spoil;
        QString message;
    };
    const QList<Case> cases = {
        {QStringLiteral("a file where the folder belongs"),
         [](const QString& library) {
             // Only the parent folder is made, which leaves the library's own path free for the
             // plain file that then blocks it.
             QDir().mkpath(QFileInfo(library).path());
             QFile file(library);
             // Inside the lambda a failed ASSERT leaves only the lambda; the test itself carries
             // on with generate.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("cannot be made")},
        {QStringLiteral("a read-only folder"),
         [](const QString& library) {
             QDir().mkpath(library);
             // Read and execute without write: the folder can be listed and entered, but no new
             // file can be created in it.
             QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         QStringLiteral("cannot be written")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The super-user writes into read-only folders.
        if (::geteuid() == 0 && c.message.contains(u"written"))
            continue;
        test::FaultRun run(pace);
        ASSERT_EQ(run.signUp(QStringLiteral("readonly@example.com")).exitCode, 0);
        // Done after sign-up, so that the spoilt library can only affect the generate command that
        // follows.
        c.spoil(run.library());
        const auto generate = run.run({QStringLiteral("generate"), QStringLiteral("read only")});
        // Write permission is given back straight after the command and before any check, since
        // entries cannot be deleted from a folder without it.
        QFile::setPermissions(run.library(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        EXPECT_EQ(generate.exitCode, 1);
        EXPECT_TRUE(generate.lastLine().contains(c.message)) << generate.err.toStdString();
        EXPECT_TRUE(run.predictions().isEmpty());
    }
}

// The fault is in force from sign-up to sign-out, so each command meets it if it uses that route,
// and all of them must still exit with 0.
TEST(PaidWorkTest, TheAccountFlowWaitsOutRefusalsAndKeepsASessionWhoseRenewalWasLost) {
    struct Case {
        QStringList fault;
    };
    // The first four refuse one route each with 429. The last two let the renewal reach the
    // service but spoil its answer, so the client cannot tell from that answer what became of its
    // session.
    const QList<QStringList> faults = {
        {QStringLiteral("--fail"), QStringLiteral("signup=0.5:429")},
        {QStringLiteral("--fail"), QStringLiteral("password=0.5:429")},
        {QStringLiteral("--fail"), QStringLiteral("refresh=0.5:429")},
        {QStringLiteral("--fail"), QStringLiteral("logout=0.5:429")},
        {QStringLiteral("--cut"), QStringLiteral("refresh=0.5")},
        {QStringLiteral("--malformed"), QStringLiteral("refresh=0.5")},
    };
    for (const QStringList& fault : faults) {
        SCOPED_TRACE(fault.join(u' ').toStdString());
        // Tokens of one second: every command renews the session.
        test::FaultRun run(pace + fault +
                           QStringList{QStringLiteral("--token-lifetime"), QStringLiteral("1")});
        const QString email = QStringLiteral("account@example.com");
        ASSERT_EQ(run.signUp(email).exitCode, 0);
        // The password goes in on standard input, ended by a newline, and must be the one the
        // account was signed up with.
        const auto in = run.run({QStringLiteral("sign-in"), QStringLiteral("--email"), email,
                                 QStringLiteral("--password-stdin")},
                                "correct horse battery\n");
        EXPECT_EQ(in.exitCode, 0) << in.err.toStdString();
        // The second pass matters: it starts from whatever session the first one left behind, so a
        // renewal that was badly stored would pass once and fail here.
        for (int check = 0; check < 2; ++check) {
            const auto whoami = run.run({QStringLiteral("whoami")});
            EXPECT_EQ(whoami.exitCode, 0) << whoami.err.toStdString();
            EXPECT_EQ(whoami.out.trimmed(), email);
        }
        const auto out = run.run({QStringLiteral("sign-out")});
        EXPECT_EQ(out.exitCode, 0) << out.err.toStdString();
    }
}

// The refusal is permanent here, so waiting it out cannot help. The command must report failure
// and still forget the session on this computer.
TEST(PaidWorkTest, ASignOutTheServiceDoesNotConfirmSaysSo) {
    test::FaultRun run(pace +
                       QStringList{QStringLiteral("--fail"), QStringLiteral("logout=1:503")});
    ASSERT_EQ(run.signUp(QStringLiteral("out@example.com")).exitCode, 0);
    const auto out = run.run({QStringLiteral("sign-out")});
    EXPECT_EQ(out.exitCode, 1);
    // Compared as a whole line, not in part, so a change to the wording or to the status shown at
    // its end must be repeated here.
    EXPECT_EQ(out.lastLine(), QStringLiteral("Signed out on this computer; the account service did "
                                             "not confirm the sign-out everywhere (HTTP 503)"));
    // Exit code 1 shows that the local session is really gone, and that the message above did not
    // merely claim it.
    const auto whoami = run.run({QStringLiteral("whoami")});
    EXPECT_EQ(whoami.exitCode, 1);
}

} // namespace
