#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel::fakes {

// One model that the fake prediction service offers: its identity, its single version and
// the inputs it accepts, from which both the model answer's "openapi_schema" and the
// validation of a prediction's "input" are made.
class FakeModel {
public:
    enum class Task { generation, separation };

    struct InputField {
        enum class Type { text, integer, number, boolean, uri };
        QString name;
        Type type = Type::text;
        bool required = false;
        QStringList choices;
        std::optional<double> minimum;
        std::optional<double> maximum;
        std::optional<QJsonValue> defaultValue;
        QString description;
    };

    // google/lyria-2 (official) and ryan5453/demucs.
    static const QList<FakeModel>& all();
    static const FakeModel* find(const QString& owner, const QString& name);
    // By version identifier, also in the "owner/name:version" form.
    static const FakeModel* findVersion(const QString& version);

    QString owner;
    QString name;
    QString description;
    bool isOfficial = false;
    Task task = Task::generation;
    QList<InputField> inputs;

    QString fullName() const { return owner + u'/' + name; }
    // A stable identifier of the model's one version: 64 hexadecimal digits.
    QString versionId() const;
    // The answer of GET /models/<owner>/<name>.
    QJsonObject answer() const;
    // The input with defaults filled in, or the 422 answer of the service when the input does
    // not validate.
    struct Validation {
        QJsonObject input;
        std::optional<QJsonObject> error;
    };
    Validation validate(const QJsonValue& input) const;

private:
    QJsonObject openApiSchema() const;
};

} // namespace quorvel::fakes
