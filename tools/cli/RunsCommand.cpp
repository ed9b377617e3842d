/*
 * Lists the unfinished runs held in the run journal, either as a table for reading or as a JSON
 * array for scripts. Both forms start from the same journal listing, keep its order and take the
 * state word from stateOf(). They differ in detail: JSON carries the full prompt and UTC times,
 * while the table clips the prompt and shows local time. Nothing here changes a run.
 */
#include "RunsCommand.h"

#include "Commands.h"
#include "TableText.h"
#include "core/GenerationRuns.h"
#include "core/RunJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace quorvel::cli {

namespace {

// A live entry is a run some process works on (or holds in its queue); a dead one waits for
// the next start of Quorvel or quorvel-cli resume.
QString stateOf(const RunJournal::Listed& listed) {
    return listed.live ? QStringLiteral("running") : QStringLiteral("interrupted");
}

// Absent values are written as null rather than left out, so every object has the same keys and a
// reader need not test for them.
QJsonObject jsonOf(const RunJournal::Listed& listed) {
    const RunJournal::Entry& entry = listed.entry;
    const RunRequest& request = entry.request;
    // A variation is given only when the request asked for more than one; a single run has null
    // there, just as the table shows a dash.
    QJsonObject object{
        {QStringLiteral("run_id"), entry.runId},
        {QStringLiteral("stage"), RunJournal::Entry::stageName(entry.stage)},
        {QStringLiteral("state"), stateOf(listed)},
        {QStringLiteral("started"), entry.started.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("prompt"), request.prompt},
        {QStringLiteral("bpm"), request.bpm},
        {QStringLiteral("key"), request.key ? QJsonValue(request.key->rawValue()) : QJsonValue()},
        {QStringLiteral("stems"), QJsonArray::fromStringList(request.stemNames())},
        {QStringLiteral("user_email"),
         request.userEmail ? QJsonValue(*request.userEmail) : QJsonValue()},
        {QStringLiteral("seed"), request.seed ? QJsonValue(*request.seed) : QJsonValue()},
        {QStringLiteral("variation"),
         request.variationCount > 1
             ? QJsonValue(QJsonObject{{QStringLiteral("index"), request.variationIndex},
                                      {QStringLiteral("count"), request.variationCount}})
             : QJsonValue()},
        {QStringLiteral("loop"), request.loopReady},
        {QStringLiteral("keep_mix"), request.keepMix},
        {QStringLiteral("prediction_id"),
         entry.predictionId.isEmpty() ? QJsonValue() : QJsonValue(entry.predictionId)},
        {QStringLiteral("stored"), QJsonArray::fromStringList(entry.stored)},
    };
    return object;
}

// The limit includes the ellipsis: a prompt of 60 plain letters shows its first 47 and then "…",
// while one of exactly 48 is shown whole.
constexpr qsizetype promptCellLength = 48;

} // namespace

// The "json" flag declared here is the one runs() tests for, so the two spellings must stay the
// same.
CommandSpec runsCommandSpec() {
    return {QStringLiteral("runs"),
            QStringLiteral("[--json]"),
            QStringLiteral("List the runs not finished, of any Quorvel process"),
            {},
            {},
            {QStringLiteral("json")},
            QStringLiteral(
                "Lists the runs the run journal holds, oldest first (a queue's waiting runs in\n"
                "their order): STAGE is waiting (nothing sent yet), generating or separating;\n"
                "STATE is running (a live process, the window or the companion, holds it) or\n"
                "interrupted (its process died: the next start of Quorvel or quorvel-cli resume\n"
                "takes it up). --json prints an array of objects with run_id, stage, state,\n"
                "started, prompt, bpm, key, stems, user_email, seed, variation (index and count,\n"
                "or null), loop, keep_mix, prediction_id and stored (the stems stored so far).")};
}

int runs(const ParsedCommand& command) {
    QTextStream out(stdout);
    const QList<RunJournal::Listed> listed = RunJournal().list();
    // Handled before the check for an empty list, so that --json prints an empty array when there
    // are no runs and its output can always be parsed.
    if (command.has(QStringLiteral("json"))) {
        QJsonArray array;
        for (const RunJournal::Listed& run : listed)
            array.append(jsonOf(run));
        out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return success;
    }
    if (listed.isEmpty()) {
        // Said on standard error, which leaves standard output empty; having nothing to list still
        // counts as success.
        QTextStream(stderr) << QStringLiteral("No run is waiting or in progress") << Qt::endl;
        return success;
    }
    // This heading row sets the number of columns for tableText(), so each row added below must
    // have the same six cells. The prompt comes last because the last column is not padded.
    QList<QStringList> rows = {{QStringLiteral("STARTED"), QStringLiteral("STAGE"),
                                QStringLiteral("STATE"), QStringLiteral("VARIATION"),
                                QStringLiteral("SEED"), QStringLiteral("PROMPT")}};
    // The prompt is the text that can hold anything, so it goes through tableCell(): a line break
    // in it would otherwise start a false row.
    for (const RunJournal::Listed& run : listed) {
        const RunRequest& request = run.entry.request;
        // The journal is a file a person can edit: its texts are escaped and clipped.
        rows.append(
            {run.entry.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             RunJournal::Entry::stageName(run.entry.stage), stateOf(run),
             request.variationCount > 1
                 ? GenerationRuns::variationText(request.variationIndex, request.variationCount)
                 : QStringLiteral("-"),
             request.seed ? QString::number(*request.seed) : QStringLiteral("-"),
             tableCell(request.prompt, promptCellLength)});
    }
    // Each line already ends in a line break, so none is added.
    out << tableText(rows);
    return success;
}

} // namespace quorvel::cli
