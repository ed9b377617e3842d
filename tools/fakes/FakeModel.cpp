/*
 * Holds a fixed table of models, finds them by name or version, describes them as JSON and checks
 * the input sent to them. The table is built on first use and never changes afterwards, and the
 * find functions hand out pointers into it. The input fields of a model drive both openApiSchema()
 * and validate(), so the published schema and the enforced rules change together when a field is
 * edited.
 */
#include "fakes/FakeModel.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrl>
#include <cmath>

namespace quorvel::fakes {

namespace {

using Field = FakeModel::InputField;
using Type = Field::Type;

// Models are published at a fixed moment, so their answers never change between runs.
const QString published = QStringLiteral("2025-01-01T00:00:00.000000Z");

// Each input is filled by position: name, type, required, choices, minimum, maximum, default,
// description. Empty braces leave the choices empty or the optional value unset, which means no
// such rule; a value put one place off could land in a neighbouring member that also accepts it.
QList<FakeModel> makeModels() {
    FakeModel lyria;
    lyria.owner = QStringLiteral("google");
    lyria.name = QStringLiteral("lyria-2");
    lyria.description = QStringLiteral(
        "Text to 48 kHz stereo music. On this development server the audio is synthesised "
        "from the prompt's tempo and key, not made by the hosted model.");
    lyria.isOfficial = true;
    lyria.task = FakeModel::Task::generation;
    // The seed may run from 0 to 4294967295, the largest 32 bit unsigned value, which a double
    // holds exactly. It has no default, so validate() leaves an omitted seed out of the input
    // instead of inventing one.
    lyria.inputs = {
        {QStringLiteral("prompt"),
         Type::text,
         true,
         {},
         {},
         {},
         {},
         QStringLiteral("Text prompt for the music")},
        {QStringLiteral("negative_prompt"),
         Type::text,
         false,
         {},
         {},
         {},
         {},
         QStringLiteral("What to leave out")},
        {QStringLiteral("seed"),
         Type::integer,
         false,
         {},
         0.0,
         4294967295.0,
         {},
         QStringLiteral("Random seed; omit for a random one")},
    };

    FakeModel demucs;
    demucs.owner = QStringLiteral("ryan5453");
    demucs.name = QStringLiteral("demucs");
    demucs.description = QStringLiteral(
        "Splits music into vocals, drums, bass and other. On this development server a mix it "
        "generated is split into the parts that made it; other audio gets a band split.");
    demucs.task = FakeModel::Task::separation;
    // validate() inserts a default without checking it, so each one has to fit its own type,
    // choices and range, as the overlap of 0.25 does within 0 to 0.99. A list with one choice
    // still rejects others: "mp3" as output format is an enum error.
    demucs.inputs = {
        {QStringLiteral("audio"),
         Type::uri,
         true,
         {},
         {},
         {},
         {},
         QStringLiteral("Audio file to separate")},
        {QStringLiteral("model"),
         Type::text,
         false,
         {QStringLiteral("htdemucs"), QStringLiteral("htdemucs_ft"), QStringLiteral("htdemucs_6s"),
          QStringLiteral("hdemucs_mmi"), QStringLiteral("mdx_q"), QStringLiteral("mdx_extra_q")},
         {},
         {},
         QStringLiteral("htdemucs"),
         QStringLiteral("The separation model")},
        // The development server writes WAV only.
        {QStringLiteral("output_format"),
         Type::text,
         false,
         {QStringLiteral("wav")},
         {},
         {},
         QStringLiteral("wav"),
         QStringLiteral("Format of the stems")},
        {QStringLiteral("split"),
         Type::boolean,
         false,
         {},
         {},
         {},
         true,
         QStringLiteral("Split the audio into chunks")},
        {QStringLiteral("shifts"),
         Type::integer,
         false,
         {},
         1.0,
         10.0,
         1,
         QStringLiteral("Number of random shifts")},
        {QStringLiteral("overlap"),
         Type::number,
         false,
         {},
         0.0,
         0.99,
         0.25,
         QStringLiteral("Overlap between chunks")},
        {QStringLiteral("clip_mode"),
         Type::text,
         false,
         {QStringLiteral("rescale"), QStringLiteral("clamp"), QStringLiteral("none")},
         {},
         {},
         QStringLiteral("rescale"),
         QStringLiteral("How to keep the stems from clipping")},
    };
    return {lyria, demucs};
}

// Gives the JSON schema name of a type. A URI is a plain "string" there and is told apart only by
// the "format" that openApiSchema() adds.
QString typeName(Type type) {
    switch (type) {
    case Type::text:
    case Type::uri:
        return QStringLiteral("string");
    case Type::integer:
        return QStringLiteral("integer");
    case Type::number:
        return QStringLiteral("number");
    case Type::boolean:
        return QStringLiteral("boolean");
    }
    return {};
}

// Names the type of a received value for error messages. JSON has a single number type, so a
// number without a fraction is called an integer: 3.0 gives "integer", 2.5 gives "number".
QString givenTypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return std::floor(value.toDouble()) == value.toDouble() ? QStringLiteral("integer")
                                                                : QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Tells whether a value fits a field's type, before any look at choices or range.
bool hasType(const QJsonValue& value, Type type) {
    switch (type) {
    case Type::text:
        return value.isString();
    // The URI has to be absolute: "song.wav" parses but has no scheme, so it fails. For a value
    // that is not a string toString() is empty, and isString() then settles it.
    case Type::uri: {
        const QUrl url(value.toString(), QUrl::StrictMode);
        return value.isString() && url.isValid() && !url.isRelative();
    }
    // Uses the same floor test as givenTypeName(), so 3.0 passes and 2.5 fails, and the message
    // never says that an integer was expected and given. A number field takes both.
    case Type::integer:
        return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
    case Type::number:
        return value.isDouble();
    case Type::boolean:
        return value.isBool();
    }
    return false;
}

// One entry of "invalid_fields". validate() reads "field" and "description" back by these keys to
// write its summary.
QJsonObject invalidField(const QString& kind, const QString& field, const QString& description) {
    return {{QStringLiteral("type"), kind},
            {QStringLiteral("field"), field},
            {QStringLiteral("description"), description}};
}

} // namespace

// A local static is built once, even when several threads call first, and lives until the program
// ends, so pointers returned by the find functions stay valid.
const QList<FakeModel>& FakeModel::all() {
    static const QList<FakeModel> models = makeModels();
    return models;
}

// Both parts must match exactly, including case; nullptr means there is no such model.
const FakeModel* FakeModel::find(const QString& owner, const QString& name) {
    for (const FakeModel& model : all()) {
        if (model.owner == owner && model.name == name)
            return &model;
    }
    return nullptr;
}

// Takes a bare version id or one with the model's name before a colon. "a:b" needs "b" as the id
// and "a" as the fullName() of the same model, so an id under another model's name finds nothing.
const FakeModel* FakeModel::findVersion(const QString& version) {
    // Index -1 picks the text after the last colon, which is the whole string when there is none.
    const QString id = version.section(u':', -1);
    for (const FakeModel& model : all()) {
        if (model.versionId() == id &&
            (!version.contains(u':') || version.section(u':', 0, 0) == model.fullName()))
            return &model;
    }
    return nullptr;
}

// The id is a SHA-256 in 64 hex digits over a fixed prefix and the full name, so it is the same in
// each run. Renaming a model or editing the prefix changes it, and ids kept by clients then stop
// matching in findVersion(); editing the inputs does not.
QString FakeModel::versionId() const {
    return QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("quorvel-devserver/") + fullName()).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// Optional details are sent as explicit nulls instead of being left out, so a client finds the
// same keys for each model.
QJsonObject FakeModel::answer() const {
    const QJsonObject version{{QStringLiteral("id"), versionId()},
                              {QStringLiteral("created_at"), published},
                              {QStringLiteral("cog_version"), QStringLiteral("0.14.0")},
                              {QStringLiteral("openapi_schema"), openApiSchema()}};
    return {{QStringLiteral("url"), QStringLiteral("https://replicate.com/") + fullName()},
            {QStringLiteral("owner"), owner},
            {QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("visibility"), QStringLiteral("public")},
            {QStringLiteral("github_url"), QJsonValue::Null},
            {QStringLiteral("paper_url"), QJsonValue::Null},
            {QStringLiteral("license_url"), QJsonValue::Null},
            {QStringLiteral("run_count"), 0},
            {QStringLiteral("cover_image_url"), QJsonValue::Null},
            {QStringLiteral("default_example"), QJsonValue::Null},
            {QStringLiteral("is_official"), isOfficial},
            {QStringLiteral("latest_version"), version}};
}

// Turns the input fields into the "Input" schema and the task into the "Output" schema.
QJsonObject FakeModel::openApiSchema() const {
    QJsonObject properties;
    QJsonArray required;
    // QJsonObject sorts its keys, so the order of the table would be lost; "x-order" preserves it,
    // starting at 0.
    int order = 0;
    for (const InputField& field : inputs) {
        QJsonObject property{{QStringLiteral("type"), typeName(field.type)},
                             {QStringLiteral("title"), field.name},
                             {QStringLiteral("description"), field.description},
                             {QStringLiteral("x-order"), order++}};
        // From here on a key is written only when the field has that rule, so a missing "minimum"
        // or "default" means that there is none.
        if (field.type == Type::uri)
            property.insert(QStringLiteral("format"), QStringLiteral("uri"));
        if (!field.choices.isEmpty())
            property.insert(QStringLiteral("enum"), QJsonArray::fromStringList(field.choices));
        if (field.minimum)
            property.insert(QStringLiteral("minimum"), *field.minimum);
        if (field.maximum)
            property.insert(QStringLiteral("maximum"), *field.maximum);
        if (field.defaultValue)
            property.insert(QStringLiteral("default"), *field.defaultValue);
        properties.insert(field.name, property);
        if (field.required)
            required.append(field.name);
    }
    const QJsonObject uri{{QStringLiteral("type"), QStringLiteral("string")},
                          {QStringLiteral("format"), QStringLiteral("uri")}};
    // A generation model returns a single URI, and a separation model an object with one URI for
    // each of four stems.
    QJsonObject output = uri;
    if (task == Task::separation) {
        QJsonObject stems;
        for (const char* stem : {"vocals", "drums", "bass", "other"})
            stems.insert(QString::fromLatin1(stem), uri);
        output = {{QStringLiteral("type"), QStringLiteral("object")},
                  {QStringLiteral("properties"), stems}};
    }
    const QJsonObject schemas{
        {QStringLiteral("Input"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                              {QStringLiteral("title"), QStringLiteral("Input")},
                                              {QStringLiteral("required"), required},
                                              {QStringLiteral("properties"), properties}}},
        {QStringLiteral("Output"), output}};
    return {
        {QStringLiteral("openapi"), QStringLiteral("3.0.2")},
        {QStringLiteral("info"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Cog")},
                                             {QStringLiteral("version"), QStringLiteral("0.1.0")}}},
        {QStringLiteral("components"), QJsonObject{{QStringLiteral("schemas"), schemas}}}};
}

// Returns the input with defaults filled in, or an error that lists the problems of all fields
// rather than just the first. The input may be partly completed even when the error is set, so
// callers have to look at the error first.
FakeModel::Validation FakeModel::validate(const QJsonValue& value) const {
    Validation result;
    QJsonArray invalid;
    if (!value.isObject()) {
        invalid.append(invalidField(QStringLiteral("invalid_type"), QStringLiteral("input"),
                                    QStringLiteral("Invalid type. Expected: object, given: ") +
                                        givenTypeName(value)));
    } else {
        // Works on a copy, so the caller's value is untouched. Keys that the model does not name
        // stay in it and are not reported.
        result.input = value.toObject();
        for (const InputField& field : inputs) {
            const QString path = QStringLiteral("input.") + field.name;
            // Undefined means that the key is absent. An explicit null is a given value: it gets
            // no default and fails the type check, even for an optional field.
            const QJsonValue given = result.input.value(field.name);
            if (given.isUndefined()) {
                if (field.required)
                    invalid.append(invalidField(QStringLiteral("required"), QStringLiteral("input"),
                                                field.name + QStringLiteral(" is required")));
                else if (field.defaultValue)
                    result.input.insert(field.name, *field.defaultValue);
                continue;
            }
            if (!hasType(given, field.type)) {
                // A malformed URI is still a string, so the general wording would read "Expected:
                // string, given: string"; it gets the format message instead.
                invalid.append(
                    invalidField(QStringLiteral("invalid_type"), path,
                                 field.type == Type::uri && given.isString()
                                     ? QStringLiteral("Does not match format 'uri'")
                                     : QStringLiteral("Invalid type. Expected: %1, given: %2")
                                           .arg(typeName(field.type), givenTypeName(given))));
                continue;
            }
            // Choices are compared as exact text, so "WAV" does not match "wav".
            if (!field.choices.isEmpty() && !field.choices.contains(given.toString())) {
                QStringList quoted;
                for (const QString& choice : field.choices)
                    quoted << u'"' + choice + u'"';
                invalid.append(invalidField(QStringLiteral("enum"), path,
                                            path +
                                                QStringLiteral(" must be one of the following: ") +
                                                quoted.join(QStringLiteral(", "))));
            }
            // Both limits are inclusive: for shifts 1 and 10 pass, 0 and 11 do not. Limits belong
            // on numeric fields only, since a string would be compared as 0.
            if ((field.minimum && given.toDouble() < *field.minimum) ||
                (field.maximum && given.toDouble() > *field.maximum)) {
                // The infinities stand in for a limit that is not set, so the message can be
                // written for one-sided ranges too.
                invalid.append(invalidField(QStringLiteral("number_range"), path,
                                            QStringLiteral("Must be from %1 to %2")
                                                .arg(field.minimum.value_or(-INFINITY))
                                                .arg(field.maximum.value_or(INFINITY))));
            }
        }
    }
    // Leaves the error unset, which is how a caller recognises accepted input.
    if (invalid.isEmpty())
        return result;
    // Repeats the entries as readable text, one per line and in the same order, such as "-
    // input.shifts: Must be from 1 to 10". The line for a missing field starts with "input" alone,
    // because its entry names the parent object.
    QString detail;
    for (const QJsonValue& entry : std::as_const(invalid)) {
        const QJsonObject object = entry.toObject();
        detail += QStringLiteral("- ") + object.value(u"field").toString() + QStringLiteral(": ") +
                  object.value(u"description").toString() + u'\n';
    }
    result.error = QJsonObject{{QStringLiteral("title"), QStringLiteral("Input validation failed")},
                               {QStringLiteral("detail"), detail},
                               {QStringLiteral("status"), 422},
                               {QStringLiteral("invalid_fields"), invalid}};
    return result;
}

} // namespace quorvel::fakes
