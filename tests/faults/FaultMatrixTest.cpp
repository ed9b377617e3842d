// Every route of a generation and of the account flow under every kind of fault, through the
// companion against the development server: a printed table of exit codes, the message the
// user reads and what the library and the temporary folder hold afterwards.
#include "FaultRun.h"

#include <QTextStream>
#include <gtest/gtest.h>
#include <optional>

using namespace quorvel;

namespace {

struct Fault {
    QString name;
    QStringList arguments; // "%1" is the route
};

const QList<Fault> faults = {
    {QStringLiteral("429"), {QStringLiteral("--fail"), QStringLiteral("%1=1:429")}},
    {QStringLiteral("500"), {QStringLiteral("--fail"), QStringLiteral("%1=1:500")}},
    {QStringLiteral("502"), {QStringLiteral("--fail"), QStringLiteral("%1=1:502")}},
    {QStringLiteral("cut"), {QStringLiteral("--cut"), QStringLiteral("%1")}},
    {QStringLiteral("malformed"), {QStringLiteral("--malformed"), QStringLiteral("%1")}},
    // Silence past the clients' time-out (5 s in these runs: the fake makes a song inside
    // one status request, which takes seconds on a busy machine).
    {QStringLiteral("silence"), {QStringLiteral("--delay"), QStringLiteral("%1=6500")}},
};

// Generation routes first (a prediction exists from "create" on), then the account flow.
const QStringList routes = {
    QStringLiteral("models"), QStringLiteral("create"),   QStringLiteral("status"),
    QStringLiteral("mix"),    QStringLiteral("upload"),   QStringLiteral("vocals"),
    QStringLiteral("signup"), QStringLiteral("password"), QStringLiteral("refresh"),
    QStringLiteral("logout"),
};

QString cell(QString text, int width) {
    text.replace(u'\n', u' ');
    return text.left(width).leftJustified(width);
}

TEST(FaultMatrixTest, EveryRouteUnderEveryFaultLeavesACleanLibrary) {
    // The whole matrix with QUORVEL_FAULT_MATRIX=full (`make faults`); otherwise each route
    // meets one fault, a different one route by route.
    const bool full = qEnvironmentVariable("QUORVEL_FAULT_MATRIX") == u"full";
    QTextStream out(stdout);
    out << "\n"
        << cell(QStringLiteral("route"), 9) << cell(QStringLiteral("fault"), 10)
        << cell(QStringLiteral("up in gen out"), 14) << cell(QStringLiteral("stored"), 7)
        << cell(QStringLiteral("message"), 70) << QStringLiteral("afterwards") << Qt::endl;
    int tried = 0;
    int clean = 0;
    for (qsizetype row = 0; row < routes.size(); ++row) {
        const QString& route = routes[row];
        for (qsizetype column = 0; column < faults.size(); ++column) {
            const Fault& fault = faults[column];
            if (!full && column != row % faults.size())
                continue;
            // A creation the service refuses (429) is waited out for as long as it refuses
            // (the queue holds, the card says so): one that refuses for ever is the user's to
            // stop, and has no row here.
            if (route == u"create" && fault.name == u"429")
                continue;
            SCOPED_TRACE((route + u' ' + fault.name).toStdString());
            QStringList arguments = {QStringLiteral("--client-pause"),   QStringLiteral("20"),
                                     QStringLiteral("--client-timeout"), QStringLiteral("5000"),
                                     QStringLiteral("--token-lifetime"), QStringLiteral("1")};
            for (const QString& argument : fault.arguments)
                arguments << QString(argument).replace(QStringLiteral("%1"), route);
            test::FaultRun run(arguments);
            const QString email = QStringLiteral("row@example.com");
            const auto up = run.signUp(email);
            const auto in = run.run({QStringLiteral("sign-in"), QStringLiteral("--email"), email,
                                     QStringLiteral("--password-stdin")},
                                    "correct horse battery\n");
            const auto generate =
                run.run({QStringLiteral("generate"), QStringLiteral("fault row"),
                         QStringLiteral("--stems"), QStringLiteral("vocals,drums")});
            const auto out_ = run.run({QStringLiteral("sign-out")});
            // A run kept after its sound was paid for (or may have been) is finished by
            // resume once the service is well again.
            const bool kept = generate.lastLine().contains(QStringLiteral("can be resumed"));
            std::optional<test::CommandResult> resumed;
            if (kept) {
                run.heal();
                resumed = run.run({QStringLiteral("resume")});
            }

            // The message of the first command that failed, else the run's own last line.
            QString message = generate.lastLine();
            for (const auto* result : {&up, &in, &generate, &out_}) {
                if (result->exitCode != 0) {
                    message = result->lastLine();
                    break;
                }
            }
            const int stored = run.storedWithPrompt(QStringLiteral("fault row"));
            const QStringList problems = run.leftovers();
            int generations = 0;
            for (const auto& prediction : run.predictions())
                generations += prediction.prompt.startsWith(u"fault row") ? 1 : 0;
            ++tried;
            clean += problems.isEmpty() ? 1 : 0;
            out << cell(route, 9) << cell(fault.name, 10)
                << cell(QStringLiteral("%1 %2 %3 %4")
                            .arg(up.exitCode)
                            .arg(in.exitCode, 2)
                            .arg(generate.exitCode, 3)
                            .arg(out_.exitCode, 3),
                        14)
                << cell(QString::number(stored), 7) << cell(message, 69) << u' '
                << (problems.isEmpty() ? QStringLiteral("clean") : problems.join(u", "))
                << (kept ? QStringLiteral(" (kept; resume exit %1, %2 stored)")
                               .arg(resumed->exitCode)
                               .arg(stored)
                         : QString())
                << Qt::endl;

            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
            // Every command ran and ended with one of the companion's own exit codes.
            for (const auto* result : {&up, &in, &generate, &out_}) {
                EXPECT_TRUE(result->exitCode >= 0 && result->exitCode <= 2)
                    << result->exitCode << ' ' << result->err.toStdString();
            }
            // A run reports success only when both chosen stems were stored, and stores
            // nothing twice; no sound is asked for twice; a kept run is finished by resume.
            EXPECT_LE(stored, 2);
            EXPECT_LE(generations, 1);
            if (generate.exitCode == 0 || kept) {
                EXPECT_EQ(stored, 2) << generate.err.toStdString();
            }
            if (kept) {
                EXPECT_EQ(resumed->exitCode, 0) << resumed->err.toStdString();
            }
        }
    }
    out << tried << " runs tried, " << clean << " clean" << Qt::endl;
}

} // namespace

namespace {

// A chosen stem that arrives as no audio, or not at all, is named with its cause; the stems
// that were stored stay, the run exits 1 and is kept, and resume stores the rest once the
// service is well.
TEST(FaultMatrixTest, AMissingStemIsNamedAndTheRunIsKeptForResume) {
    struct Case {
        QStringList fault;
        QString stems;
        QString cause;
        int stored;
    };
    const QList<Case> cases = {
        {{QStringLiteral("--malformed"), QStringLiteral("vocals")},
         QStringLiteral("vocals,drums"),
         QStringLiteral("Missing vocals: the download is not readable audio"),
         1},
        {{QStringLiteral("--fail"), QStringLiteral("stem=1:404")},
         QStringLiteral("bass"),
         QStringLiteral("Missing bass: its download was answered HTTP 404"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause.toStdString());
        test::FaultRun run(c.fault +
                           QStringList{QStringLiteral("--client-pause"), QStringLiteral("20")});
        ASSERT_EQ(run.signUp(QStringLiteral("stems@example.com")).exitCode, 0);
        const auto result = run.run({QStringLiteral("generate"), QStringLiteral("missing"),
                                     QStringLiteral("--stems"), c.stems});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains(c.cause)) << result.err.toStdString();
        EXPECT_EQ(result.lastLine(),
                  QStringLiteral("Error: Not every chosen stem was stored. The run is kept and "
                                 "can be resumed: it goes on when Quorvel starts next, or with "
                                 "quorvel-cli resume."));
        EXPECT_EQ(run.storedWithPrompt(QStringLiteral("missing")), c.stored);
        EXPECT_EQ(result.out.trimmed().split(u'\n', Qt::SkipEmptyParts).size(), c.stored);
        EXPECT_TRUE(run.leftovers(true).isEmpty()) << run.leftovers().join(u' ').toStdString();

        run.heal();
        const auto resumed = run.run({QStringLiteral("resume")});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_EQ(run.storedWithPrompt(QStringLiteral("missing")),
                  static_cast<int>(c.stems.split(u',').size()));
        EXPECT_TRUE(run.leftovers().isEmpty()) << run.leftovers().join(u' ').toStdString();
    }
}

} // namespace

namespace {

// Status requests that keep failing, garbled or cut after the service finished the generation,
// or a gateway that stays down: the run is kept (the prediction never cancelled, since it may
// be done and paid for), and resume finishes it from the one generation once the service is
// well.
TEST(FaultMatrixTest, APollThatKeepsFailingKeepsTheRunAndNeverCancels) {
    const QList<QStringList> faults = {
        {QStringLiteral("--malformed"), QStringLiteral("status")},
        {QStringLiteral("--cut"), QStringLiteral("status")},
        {QStringLiteral("--fail"), QStringLiteral("status=1:502")},
    };
    for (const QStringList& fault : faults) {
        SCOPED_TRACE(fault.join(u' ').toStdString());
        test::FaultRun run(fault +
                           QStringList{QStringLiteral("--client-pause"), QStringLiteral("20")});
        ASSERT_EQ(run.signUp(QStringLiteral("poll@example.com")).exitCode, 0);
        const auto result = run.run({QStringLiteral("generate"), QStringLiteral("unfollowed"),
                                     QStringLiteral("--stems"), QStringLiteral("bass,drums")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.lastLine().contains(QStringLiteral("can be resumed")))
            << result.err.toStdString();
        for (const auto& prediction : run.predictions())
            EXPECT_NE(prediction.status, QStringLiteral("canceled"))
                << prediction.model.toStdString();

        run.heal();
        const auto resumed = run.run({QStringLiteral("resume")});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_EQ(run.storedWithPrompt(QStringLiteral("unfollowed")), 2);
        int generations = 0;
        for (const auto& prediction : run.predictions()) {
            generations += prediction.prompt.startsWith(u"unfollowed") ? 1 : 0;
            EXPECT_NE(prediction.status, QStringLiteral("canceled"));
        }
        EXPECT_EQ(generations, 1);
        EXPECT_TRUE(run.leftovers().isEmpty()) << run.leftovers().join(u' ').toStdString();
    }
}

} // namespace
