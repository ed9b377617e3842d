/*
 * Answers a prediction service's REST calls for models, predictions and uploaded files, and serves
 * the audio files that predictions produce. route() puts a key check, error conversion and fault
 * injection around the API handlers. create() just stores a record; the prediction moves on when
 * getPrediction() polls it, where advance() counts polls, watches the service time and runs the
 * model on the request's own thread. A stored prediction is changed under its slot's mutex, while
 * m_active, which counts predictions against the concurrency limit, has a mutex of its own.
 * Records hold private keys and root-relative paths, which predictionAnswer() removes or turns
 * into URLs.
 */
#include "fakes/FakeReplicateServer.h"

#include "core/StemType.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <limits>

namespace quorvel::fakes {

namespace {

// Keys of a prediction record that only this server reads; never part of an answer.
const QString pollsKey = QStringLiteral("_polls");
// Decided when the prediction is created, so its outcome is fixed before the first poll.
const QString failKey = QStringLiteral("_fail");
// When the prediction's service time is over (ms since the epoch).
const QString readyKey = QStringLiteral("_ready_ms");
// The model has run, and what it gave, until the prediction ends.
const QString ranKey = QStringLiteral("_ran");
const QString resultKey = QStringLiteral("_result");

void answer(httplib::Response& response, int status, const QJsonObject& body) {
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

// The short error shape, used for 401, 404 and 500. Refused requests with a title of their own go
// through answerProblem(), which repeats the status in the body.
void answerDetail(httplib::Response& response, int status, const QString& detail) {
    answer(response, status, {{QStringLiteral("detail"), detail}});
}

void answerProblem(httplib::Response& response, int status, const QString& title,
                   const QString& detail) {
    answer(response, status,
           {{QStringLiteral("title"), title},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("status"), status}});
}

void notFound(httplib::Response& response) {
    answerDetail(response, 404, QStringLiteral("Not found."));
}

// Qt gives milliseconds, so three literal zeros fill the fraction up to six digits: .123 becomes
// ".123000Z". listPredictions() parses this text again to filter by time.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

// Index 0 is the whole path; the segments captured by the route pattern start at 1.
QString match(const httplib::Request& request, std::size_t index) {
    return QString::fromStdString(request.matches[static_cast<int>(index)].str());
}

// Final records are left unchanged by both advance() and cancelPrediction(), so a finished
// prediction cannot turn into a canceled one or the other way round.
bool isFinal(const QString& status) {
    return status == u"succeeded" || status == u"failed" || status == u"canceled";
}

// Compares without an early exit, so the time taken tells nothing about the key.
bool sameKey(const QByteArray& given, const QByteArray& expected) {
    // An empty configured key matches nothing, so without a key every authorised route answers 401
    // instead of being open.
    if (expected.isEmpty() || given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    // Differing bits are collected and stay set: 0x41 against 0x43 leaves 0x02, whatever the later
    // bytes are.
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// Turns the root-relative output paths of a record into URLs on this server.
QJsonValue absoluteOutput(const QJsonValue& output, const QString& root) {
    // Text that does not start with a slash is left as it is, and so is the null output of an
    // unfinished prediction.
    if (output.isString() && output.toString().startsWith(u'/'))
        return root + output.toString();
    // An object, such as one path per stem, is converted value by value:
    // {"vocals":"/outputs/x/vocals.wav"} keeps its key and gets a full URL.
    if (output.isObject()) {
        QJsonObject object = output.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = absoluteOutput(it.value(), root);
        return object;
    }
    return output;
}

} // namespace

// The runner is constructed with the store, so the store has to exist first; members are built in
// the order in which the class declares them.
FakeReplicateServer::FakeReplicateServer(Options options)
    : m_options(std::move(options))
    , m_store(m_options.dataDirectory)
    , m_runner(m_store)
    , m_faults(m_options.faults) {
    m_runner.setPrefix(m_options.prefix);
    m_runner.setTempoDrift(m_options.tempoDrift);
    m_runner.setSongSeconds(m_options.songSeconds);
    m_runner.setDefaultSeed(m_options.seed);
}

FakeReplicateServer::~FakeReplicateServer() {
    stop();
}

// The names under which faults can be set. The first seven are the names that mount() gives to
// route(); the others come from outputRoutes(). A new route needs its name here as well as there.
QStringList FakeReplicateServer::routeNames() {
    return {QStringLiteral("models"), QStringLiteral("create"), QStringLiteral("status"),
            QStringLiteral("list"),   QStringLiteral("cancel"), QStringLiteral("upload"),
            QStringLiteral("file"),   QStringLiteral("output"), QStringLiteral("mix"),
            QStringLiteral("stem"),   QStringLiteral("vocals"), QStringLiteral("drums"),
            QStringLiteral("bass"),   QStringLiteral("other")};
}

// Names the fault routes of an output file from general to specific: "output.wav" gives "output"
// and "mix", "vocals.wav" gives "output", "stem" and "vocals", and an unknown name gives just
// "output".
QStringList FakeReplicateServer::outputRoutes(const QString& fileName) {
    const QString base = fileName.section(u'.', 0, 0);
    if (base == u"output")
        return {QStringLiteral("output"), QStringLiteral("mix")};
    if (StemType::fromRawValue(base))
        return {QStringLiteral("output"), QStringLiteral("stem"), base};
    return {QStringLiteral("output")};
}

void FakeReplicateServer::mount(httplib::Server& server) {
    // The prefix goes into a regular expression, so special characters in it must be taken
    // literally.
    const QString api = QRegularExpression::escape(m_options.prefix);
    // Matches one path segment without a slash. As httplib matches the whole path,
    // "/predictions/x/cancel" does not reach the status route, nor "/predictions/x" the list
    // route.
    const QString segment = QStringLiteral("([^/]+)");
    // Turns a member function into a handler that holds this object's pointer, so the object must
    // outlive the server's use of its routes.
    auto bind =
        [this](void (FakeReplicateServer::*member)(const httplib::Request&, httplib::Response&)) {
            return [this, member](const httplib::Request& request, httplib::Response& response) {
                (this->*member)(request, response);
            };
        };
    route(server, "GET", api + QStringLiteral("/models/") + segment + u'/' + segment,
          QStringLiteral("models"), true, bind(&FakeReplicateServer::getModel));
    route(server, "POST",
          api + QStringLiteral("/models/") + segment + u'/' + segment +
              QStringLiteral("/predictions"),
          QStringLiteral("create"), true, bind(&FakeReplicateServer::createForModel));
    // Both ways of creating a prediction share the name "create", so one fault rule applies to
    // both.
    route(server, "POST", api + QStringLiteral("/predictions"), QStringLiteral("create"), true,
          bind(&FakeReplicateServer::createForVersion));
    route(server, "GET", api + QStringLiteral("/predictions/") + segment, QStringLiteral("status"),
          true, bind(&FakeReplicateServer::getPrediction));
    route(server, "GET", api + QStringLiteral("/predictions"), QStringLiteral("list"), true,
          bind(&FakeReplicateServer::listPredictions));
    route(server, "POST",
          api + QStringLiteral("/predictions/") + segment + QStringLiteral("/cancel"),
          QStringLiteral("cancel"), true, bind(&FakeReplicateServer::cancelPrediction));
    route(server, "POST", api + QStringLiteral("/files"), QStringLiteral("upload"), true,
          bind(&FakeReplicateServer::uploadFile));
    route(server, "GET", api + QStringLiteral("/files/") + segment, QStringLiteral("file"), true,
          bind(&FakeReplicateServer::getFile));
    // One route for every output file, its faults chosen by the file's name.
    QHash<QString, Handler> outputs;
    // The wrapped handlers are made once here, not for each request. The entry under the null
    // string serves file names outside the list; all of them end in getOutput().
    for (const QString& name :
         {QStringLiteral("output.wav"), QStringLiteral("vocals.wav"), QStringLiteral("drums.wav"),
          QStringLiteral("bass.wav"), QStringLiteral("other.wav"), QString()}) {
        outputs.insert(name,
                       m_faults.wrap(outputRoutes(name), bind(&FakeReplicateServer::getOutput)));
    }
    // Registered directly and not through route(), so output files are answered without an API
    // key. The handler keeps a copy of the table, since the local one ends with mount().
    server.Get((QStringLiteral("/outputs/") + segment + u'/' + segment).toStdString(),
               [outputs](const httplib::Request& request, httplib::Response& response) {
                   const QString name = match(request, 2);
                   outputs.value(outputs.contains(name) ? name : QString())(request, response);
               });
}

// Layers a handler from the inside out: error conversion, key check, faults. The fault wrapper
// therefore surrounds the key check too.
void FakeReplicateServer::route(httplib::Server& server, const char* method, const QString& pattern,
                                const QString& name, bool authorised, Handler handler) {
    Handler guarded = [this, authorised, handler = std::move(handler)](
                          const httplib::Request& request, httplib::Response& response) {
        if (authorised && !isAuthorised(request)) {
            answerDetail(response, 401, QStringLiteral("Invalid token."));
            return;
        }
        // A platform::Failure thrown by a handler becomes a 500 with its description. Other
        // exceptions are not caught here.
        try {
            handler(request, response);
        } catch (const platform::Failure& failure) {
            answerDetail(response, 500, failure.description());
        }
    };
    Handler wrapped = m_faults.wrap(name, std::move(guarded));
    const std::string regex = pattern.toStdString();
    // Whatever is not "GET" is registered as POST, so another method would need a branch of its
    // own. qstrcmp compares the text, not the pointers.
    if (qstrcmp(method, "GET") == 0)
        server.Get(regex, wrapped);
    else
        server.Post(regex, wrapped);
}

// Accepts "Token <key>" and "Bearer <key>", the scheme in any case. A bare key without a scheme
// has no space and is refused.
bool FakeReplicateServer::isAuthorised(const httplib::Request& request) const {
    const QByteArray header = QByteArray::fromStdString(request.get_header_value("Authorization"));
    const qsizetype space = header.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArray scheme = header.left(space).toLower();
    if (scheme != "token" && scheme != "bearer")
        return false;
    // mid() takes all after the first space, and trimming drops further ones: "Bearer   abc "
    // gives "abc".
    return sameKey(header.mid(space + 1).trimmed(), m_options.apiKey.toUtf8());
}

QString FakeReplicateServer::serverRoot(const httplib::Request& request) {
    // The server listens on loopback only; the address the request came in on is its own.
    QString host = QString::fromStdString(request.local_addr);
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return QStringLiteral("http://%1:%2").arg(host).arg(request.local_port);
}

// When it returns none, the 400 has already been written and the caller just has to return. An
// empty object passes here; whether its input will do is for FakeModel::validate() to say.
std::optional<QJsonObject> FakeReplicateServer::readBody(const httplib::Request& request,
                                                         httplib::Response& response) const {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        answerProblem(response, 400, QStringLiteral("Invalid JSON"),
                      QStringLiteral("The request body must be a JSON object."));
        return std::nullopt;
    }
    return document.object();
}

void FakeReplicateServer::getModel(const httplib::Request& request, httplib::Response& response) {
    const FakeModel* model = FakeModel::find(match(request, 1), match(request, 2));
    if (!model)
        return notFound(response);
    answer(response, 200, model->answer());
}

// The model is looked up before the body is read, so an unknown model gives 404 even when the body
// is broken.
void FakeReplicateServer::createForModel(const httplib::Request& request,
                                         httplib::Response& response) {
    const FakeModel* model = FakeModel::find(match(request, 1), match(request, 2));
    if (!model)
        return notFound(response);
    if (!model->isOfficial) {
        return answerProblem(response, 422, QStringLiteral("Version required"),
                             QStringLiteral("Only official models take predictions here; create "
                                            "this model's predictions at /predictions with a "
                                            "\"version\"."));
    }
    const auto body = readBody(request, response);
    // A missing "input" arrives as an undefined value and is left to the validation in create().
    if (body)
        create(*model, body->value(u"input"), request, response);
}

// Here the body comes first, because it is what names the model.
void FakeReplicateServer::createForVersion(const httplib::Request& request,
                                           httplib::Response& response) {
    const auto body = readBody(request, response);
    if (!body)
        return;
    const FakeModel* model = FakeModel::findVersion(body->value(u"version").toString());
    if (!model) {
        return answerProblem(response, 422, QStringLiteral("Invalid version or not permitted"),
                             QStringLiteral("The specified version does not exist (or perhaps "
                                            "you don't have permission to use it?)"));
    }
    create(*model, body->value(u"input"), request, response);
}

// Validates the input, takes a place under the concurrency limit, stores the record and answers
// 201 without running the model. Invalid input is refused first, so it uses up no place.
void FakeReplicateServer::create(const FakeModel& model, const QJsonValue& input,
                                 const httplib::Request& request, httplib::Response& response) {
    const FakeModel::Validation validation = model.validate(input);
    if (validation.error)
        return answer(response, 422, *validation.error);

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const double serviceSeconds = model.task == FakeModel::Task::separation
                                      ? m_options.separateSeconds
                                      : m_options.generateSeconds;
    const QString id = ReplicateStore::newId();
    // Counted and taken in one step, so that no two creations squeeze past the limit at once.
    std::unique_lock active(m_activeMutex);
    // A limit of zero or less turns throttling off.
    if (m_options.maxConcurrent > 0) {
        // Predictions whose service time is over give up their place here, even if no client has
        // polled them to their end.
        const auto soonest = pruneActive(nowMs);
        if (m_active.size() >= m_options.maxConcurrent) {
            ++m_throttled;
            // Rounds up to whole seconds and to at least one: 1200 ms left gives (1200 + 999) /
            // 1000 = 2, and 1000 ms gives 1. When no active prediction has a known end, it says
            // one second.
            const qint64 seconds =
                std::max<qint64>(1, soonest ? (*soonest - nowMs + 999) / 1000 : 1);
            response.set_header("Retry-After", std::to_string(seconds));
            return answerProblem(
                response, 429, QStringLiteral("Request was throttled"),
                QStringLiteral("Request was throttled. Expected available in %1 second%2.")
                    .arg(seconds)
                    .arg(seconds == 1 ? QString() : QStringLiteral("s")));
        }
    }
    // The service time counts from creation: 2.5 seconds make the prediction ready 2500 ms after
    // nowMs.
    const qint64 readyMs = nowMs + qint64(serviceSeconds * 1000.0);
    // Without a service time the end depends on polls alone. The largest value keeps pruneActive()
    // from dropping the entry, so its place is held until endActive() is called.
    m_active.insert(id, serviceSeconds > 0 ? readyMs : std::numeric_limits<qint64>::max());
    // The place is taken, so other creations need not wait while the record is stored.
    active.unlock();

    // The running number of the creation goes to the injector along with the fraction. Throttled
    // and invalid requests have returned before this and do not advance the number.
    const bool fails = FaultInjector::hits(m_created++, m_options.failingFraction);

    // The version is stored because advance() finds the model by it later. The last three fields
    // drive advance() and stay out of the answers.
    const QJsonObject record{
        {QStringLiteral("id"), id},
        {QStringLiteral("model"), model.fullName()},
        {QStringLiteral("version"), model.versionId()},
        {QStringLiteral("input"), validation.input},
        {QStringLiteral("logs"), QString()},
        {QStringLiteral("output"), QJsonValue::Null},
        {QStringLiteral("data_removed"), false},
        {QStringLiteral("error"), QJsonValue::Null},
        {QStringLiteral("source"), QStringLiteral("api")},
        {QStringLiteral("status"), QStringLiteral("starting")},
        {QStringLiteral("created_at"), now()},
        {QStringLiteral("started_at"), QJsonValue::Null},
        {QStringLiteral("completed_at"), QJsonValue::Null},
        {QStringLiteral("metrics"), QJsonObject()},
        {pollsKey, 0},
        {failKey, fails},
        {readyKey, readyMs},
    };
    m_store.newPrediction(record);
    // Answered from the local record, so the new slot need not be locked.
    answer(response, 201, predictionAnswer(record, request));
}

void FakeReplicateServer::getPrediction(const httplib::Request& request,
                                        httplib::Response& response) {
    const auto slot = m_store.prediction(match(request, 1));
    if (!slot)
        return notFound(response);
    // Held while advance() runs, including a model run. Two polls of the same prediction therefore
    // follow each other and cannot run its model twice, while other predictions have slots of
    // their own.
    const std::lock_guard lock(slot->mutex);
    // Each status request counts as a poll, so asking is what moves the prediction on.
    advance(*slot);
    answer(response, 200, predictionAnswer(slot->record, request));
}

// The service's list of predictions: newest first, a page at a time ("results", with the
// URL of the next page in "next" and of the previous one in "previous"), "created_after" and
// "created_before" (ISO 8601) narrowing it. The cursor is opaque to clients.
void FakeReplicateServer::listPredictions(const httplib::Request& request,
                                          httplib::Response& response) {
    // A parameter that is missing and one that is empty both give an empty string, which means no
    // filter and the first page.
    auto parameter = [&request](const char* name) {
        return request.has_param(name) ? QString::fromStdString(request.get_param_value(name))
                                       : QString();
    };
    std::optional<QDateTime> after;
    std::optional<QDateTime> before;
    // Parses both bounds with the same code; the pointer in each pair says which optional is
    // filled.
    for (const auto& [name, bound] :
         {std::pair{"created_after", &after}, std::pair{"created_before", &before}}) {
        const QString text = parameter(name);
        if (text.isEmpty())
            continue;
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!moment.isValid()) {
            return answerProblem(response, 400, QStringLiteral("Invalid query"),
                                 QStringLiteral("%1 must be an ISO 8601 date and time.")
                                     .arg(QLatin1StringView(name)));
        }
        *bound = moment;
    }
    // Starts as true because the conversion that sets it is skipped when no cursor was given.
    bool ok = true;
    const QString cursor = parameter("cursor");
    // The cursor is the offset in decimal, encoded in base64url: 20 is written "MjA".
    const qsizetype offset =
        cursor.isEmpty() ? 0
                         : QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding)
                               .toLongLong(&ok);
    // A cursor that does not decode to a number is refused, and so is a negative one. An offset
    // past the end passes and gives an empty page.
    if (!ok || offset < 0)
        return answerProblem(response, 400, QStringLiteral("Invalid cursor"),
                             QStringLiteral("The cursor is not one this service gave."));

    QList<QJsonObject> listed;
    // Listing does not call advance(), so it neither counts as a poll nor moves a prediction on; a
    // status is the one last stored. The filter keeps the order in which the store gives the
    // records.
    for (const QJsonObject& record : m_store.predictionRecords()) {
        const QDateTime created =
            QDateTime::fromString(record.value(u"created_at").toString(), Qt::ISODateWithMs);
        // Both bounds are exclusive: a record created at exactly the given moment is left out.
        if ((after && created <= *after) || (before && created >= *before))
            continue;
        listed.append(record);
    }
    // At least one record a page; with a size of zero, "next" would point to the same offset again
    // and paging would not end.
    const qsizetype size = std::max(1, m_options.listPageSize);
    // Gives null outside the filtered list, which is how a client learns that there are no more
    // pages. With 45 records and a size of 20, the next offsets are 20 and 40, and 60 gives null.
    auto pageURL = [&](qsizetype from) -> QJsonValue {
        if (from < 0 || from >= listed.size())
            return QJsonValue::Null;
        QString url =
            serverRoot(request) + m_options.prefix + QStringLiteral("/predictions?cursor=") +
            QString::fromLatin1(QByteArray::number(from).toBase64(QByteArray::Base64UrlEncoding |
                                                                  QByteArray::OmitTrailingEquals));
        // The cursor holds just an offset into the filtered list, so the filters must travel with
        // it; without them the next page would count in a different list.
        for (const char* name : {"created_after", "created_before"}) {
            // Encoded because a time zone such as "+02:00" has a plus sign, which a query string
            // would turn into a space.
            if (const QString value = parameter(name); !value.isEmpty())
                url += QStringLiteral("&%1=%2").arg(
                    QLatin1StringView(name), QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        return url;
    };
    QJsonArray results;
    for (qsizetype index = offset; index < std::min(listed.size(), offset + size); ++index)
        results.append(predictionAnswer(listed[index], request));
    // The previous page is cut off at the start: offset 10 with a size of 20 goes back to 0. On
    // the first page it is null.
    answer(response, 200,
           {{QStringLiteral("previous"), offset > 0 ? pageURL(std::max<qsizetype>(0, offset - size))
                                                    : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("next"), pageURL(offset + size)},
            {QStringLiteral("results"), results}});
}

// Moves a prediction on by one poll; the caller must hold the slot's mutex. With one starting
// poll, two processing polls and no service time, poll 1 answers "starting", polls 2 and 3
// "processing", and poll 4 runs the model and ends the prediction.
void FakeReplicateServer::advance(PredictionSlot& slot) {
    QJsonObject& record = slot.record;
    // A finished or canceled record is neither counted nor saved again.
    if (isFinal(record.value(u"status").toString()))
        return;
    const int polls = record.value(pollsKey).toInt() + 1;
    record.insert(pollsKey, polls);
    // Set on the first poll past the starting phase; the null check keeps that time on later
    // polls.
    if (polls > m_options.startingPolls && record.value(u"started_at").isNull())
        record.insert(QStringLiteral("started_at"), now());
    // JSON numbers are doubles, which hold millisecond times of this size exactly. A record
    // without the key reads as 0 and is past its service time.
    const bool serving =
        QDateTime::currentMSecsSinceEpoch() < qint64(record.value(readyKey).toDouble(0));
    // The model's work, done once: within the service time when there is one (so that the
    // prediction ends when that time is over), else on the poll that ends the prediction.
    auto runModel = [&] {
        // While the service time lasts, each processing poll calls this; the mark lets just the
        // first one do the work.
        if (record.value(ranKey).toBool())
            return;
        const auto started = std::chrono::steady_clock::now();
        ModelRunner::Result result;
        // A prediction chosen to fail skips the runner and gets the configured message as its
        // error, so it leaves no output.
        if (record.value(failKey).toBool()) {
            result.error = m_options.failureMessage;
        } else {
            // The record holds no pointer to its model, so it is looked up by version. If none is
            // found, the prediction ends with an error.
            const FakeModel* model = FakeModel::findVersion(record.value(u"version").toString());
            result =
                model ? m_runner.run(*model, record.value(u"input").toObject(),
                                     record.value(u"id").toString())
                      : ModelRunner::Result{QJsonValue::Null, {}, QStringLiteral("Unknown model")};
        }
        // The result is parked in the record under private keys, since the poll that ends the
        // prediction may be a later one. Clients do not see it until then.
        record.insert(ranKey, true);
        record.insert(
            resultKey,
            QJsonObject{
                {QStringLiteral("output"), result.output},
                {QStringLiteral("logs"), result.logs},
                {QStringLiteral("error"),
                 result.error ? QJsonValue(*result.error) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("predict_time"),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()},
            });
    };
    if (polls <= m_options.startingPolls) {
        // The starting phase depends on polls alone, so the model does not run here even when the
        // service time is already over.
        record.insert(QStringLiteral("status"), QStringLiteral("starting"));
    } else if (polls <= m_options.startingPolls + m_options.processingPolls || serving) {
        // Enough polls do not end a prediction whose service time still runs. Without one, the
        // model waits for the final poll, and this phase just changes the status.
        if (serving)
            runModel();
        record.insert(QStringLiteral("status"), QStringLiteral("processing"));
    } else {
        // Does the work now if no earlier poll did, as when the service time is zero or was over
        // before the first processing poll.
        runModel();
        // Taken out and not just read: the public fields below hold the result from now on, so the
        // private copy can go.
        const QJsonObject result = record.take(resultKey).toObject();
        // Success is told by a null error, which is why runModel() stores null explicitly when
        // there is none.
        const bool failed = !result.value(u"error").isNull();
        record.insert(QStringLiteral("status"),
                      failed ? QStringLiteral("failed") : QStringLiteral("succeeded"));
        record.insert(QStringLiteral("output"), result.value(u"output"));
        record.insert(QStringLiteral("logs"), result.value(u"logs"));
        record.insert(QStringLiteral("error"), result.value(u"error"));
        record.insert(QStringLiteral("completed_at"), now());
        record.insert(QStringLiteral("metrics"),
                      QJsonObject{{QStringLiteral("predict_time"), result.value(u"predict_time")}});
        // Frees the place under the concurrency limit at once instead of waiting for
        // pruneActive().
        endActive(record.value(u"id").toString());
    }
    // Saved on every poll that reaches this point, as the poll count is part of the record.
    m_store.save(slot);
}

// Drops entries whose time is over and returns the earliest end among the rest. It takes no lock
// itself, so the caller must hold m_activeMutex. At 5000 with ends at 4000, 6200 and the largest
// value, the first is dropped and 6200 returned, from which create() makes a wait of two seconds.
std::optional<qint64> FakeReplicateServer::pruneActive(qint64 nowMs) {
    std::optional<qint64> soonest;
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it.value() <= nowMs) {
            // erase() gives the next entry, so the iterator is advanced by hand just for entries
            // that stay.
            it = m_active.erase(it);
            continue;
        }
        // The largest value stands for an unknown end and would make no sense as a waiting time.
        if (it.value() != std::numeric_limits<qint64>::max())
            soonest = std::min(soonest.value_or(it.value()), it.value());
        ++it;
    }
    return soonest;
}

// Called with a slot's mutex held, so the lock order is slot first, then m_activeMutex; code that
// holds m_activeMutex must not lock a slot. An id that has already been pruned is ignored.
void FakeReplicateServer::endActive(const QString& id) {
    const std::lock_guard lock(m_activeMutex);
    m_active.remove(id);
}

void FakeReplicateServer::cancelPrediction(const httplib::Request& request,
                                           httplib::Response& response) {
    const auto slot = m_store.prediction(match(request, 1));
    if (!slot)
        return notFound(response);
    // Waits for a poll that is running the model on this slot, so the cancellation takes effect
    // after that poll and not in the middle of it.
    const std::lock_guard lock(slot->mutex);
    // Canceling a prediction that has already ended changes nothing and still answers 200 with the
    // record as it is.
    if (!isFinal(slot->record.value(u"status").toString())) {
        slot->record.insert(QStringLiteral("status"), QStringLiteral("canceled"));
        slot->record.insert(QStringLiteral("completed_at"), now());
        m_store.save(*slot);
        endActive(slot->record.value(u"id").toString());
    }
    answer(response, 200, predictionAnswer(slot->record, request));
}

// Makes the public form of a record. The stored paths stay relative to the root, so each answer
// carries the host and port its own request came in on.
QJsonObject FakeReplicateServer::predictionAnswer(const QJsonObject& record,
                                                  const httplib::Request& request) const {
    QJsonObject prediction;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        // The underscore is what keeps the server's own keys out of answers; a new private key has
        // to begin with it.
        if (!it.key().startsWith(u'_'))
            prediction.insert(it.key(), it.value());
    }
    const QString root = serverRoot(request);
    const QString self =
        root + m_options.prefix + QStringLiteral("/predictions/") + record.value(u"id").toString();
    // Replaces the relative output copied by the loop above.
    prediction.insert(QStringLiteral("output"), absoluteOutput(record.value(u"output"), root));
    prediction.insert(QStringLiteral("urls"),
                      QJsonObject{{QStringLiteral("get"), self},
                                  {QStringLiteral("cancel"), self + QStringLiteral("/cancel")}});
    return prediction;
}

void FakeReplicateServer::uploadFile(const httplib::Request& request, httplib::Response& response) {
    // The file must be in the form field "content"; another field name is refused like a body that
    // is not multipart.
    if (!request.is_multipart_form_data() || !request.has_file("content")) {
        return answerProblem(response, 400, QStringLiteral("Invalid upload"),
                             QStringLiteral("Send multipart/form-data with the file in a field "
                                            "named \"content\"."));
    }
    const httplib::MultipartFormData part = request.get_file_value("content");
    // A part may come without a file name or a type. Both get a general default, so the stored
    // metadata has a value for each.
    const QString name =
        part.filename.empty() ? QStringLiteral("file") : QString::fromStdString(part.filename);
    const QString type = part.content_type.empty() ? QStringLiteral("application/octet-stream")
                                                   : QString::fromStdString(part.content_type);
    const QJsonObject metadata =
        m_store.addFile(QByteArray::fromStdString(part.content), name, type);
    answer(response, 201, fileAnswer(metadata, request));
}

// Answers the file's metadata, not its bytes.
void FakeReplicateServer::getFile(const httplib::Request& request, httplib::Response& response) {
    const auto metadata = m_store.fileMetadata(match(request, 1));
    if (!metadata)
        return notFound(response);
    answer(response, 200, fileAnswer(*metadata, request));
}

QJsonObject FakeReplicateServer::fileAnswer(const QJsonObject& metadata,
                                            const httplib::Request& request) const {
    // Works on a copy: the URL depends on the request, so it is added to the answer and not to the
    // stored metadata.
    QJsonObject file = metadata;
    file.insert(QStringLiteral("urls"),
                QJsonObject{{QStringLiteral("get"), serverRoot(request) + m_options.prefix +
                                                        QStringLiteral("/files/") +
                                                        metadata.value(u"id").toString()}});
    return file;
}

void FakeReplicateServer::getOutput(const httplib::Request& request, httplib::Response& response) {
    // The store turns the two path segments into a file, or gives none when it has no such output.
    const auto path = m_store.outputFile(match(request, 1), match(request, 2));
    if (!path)
        return notFound(response);
    QFile file(*path);
    // A file that is known but cannot be opened is answered like one that does not exist.
    if (!file.open(QIODevice::ReadOnly))
        return notFound(response);
    const QByteArray bytes = file.readAll();
    response.status = 200;
    // httplib copies the bytes into the response, so the local array may end with this method. The
    // length is passed because audio data can contain zero bytes.
    response.set_content(bytes.constData(), static_cast<std::size_t>(bytes.size()), "audio/wav");
}

} // namespace quorvel::fakes
