/*
 * Turns an XML property list into nested QVariant containers with a pull parser. Each read method
 * starts on an element's start tag and leaves the parser on its end tag, which is how the
 * container loops tell the next child from their own end. Any fault gives an empty optional that
 * is passed up through every level, so a caller gets the whole dictionary or nothing. Reading from
 * a path goes through the size-limited file reader first.
 */
#include "platform/PropertyList.h"

#include "platform/Diagnostics.h"
#include "platform/SmallFile.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace quorvel::platform {

namespace {

// Recursive descent over the element tree; returns no value on any structural fault.
class Reader {
public:
    explicit Reader(const QByteArray& xml)
        : m_xml(xml) {}

    std::optional<QVariantMap> readDocument() {
        if (!nextElement() || m_xml.name() != QLatin1String("plist"))
            return std::nullopt;
        // An empty plist element ends here, as its end tag comes before any child.
        if (!nextElement() || m_xml.name() != QLatin1String("dict"))
            return std::nullopt;
        auto dict = readDict();
        if (!dict || m_xml.hasError())
            return std::nullopt;
        return dict;
    }

private:
    // Moves to the next child's start tag, passing over text and comments. False means either that
    // the enclosing element ended or that the XML broke off, so the container loops ask hasError()
    // afterwards to tell the two apart.
    bool nextElement() {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
        }
        return false;
    }

    // Positioned on <dict>; consumes up to and including </dict>.
    std::optional<QVariantMap> readDict() {
        // The guard counts this level before the check: the top dictionary is level 1, 64 nested
        // containers pass and the 65th is refused.
        const DepthGuard guard(m_depth);
        if (m_depth > maximumDepth)
            return std::nullopt;
        QVariantMap map;
        while (nextElement()) {
            if (m_xml.name() != QLatin1String("key"))
                return std::nullopt;
            // A child element inside the key raises a parser error, which makes the following
            // nextElement() return false.
            const QString key = m_xml.readElementText();
            // A key directly followed by the dictionary's end tag has no value and fails the
            // document.
            if (!nextElement())
                return std::nullopt;
            auto value = readValue();
            if (!value)
                return std::nullopt;
            // A repeated key keeps its last value.
            map.insert(key, *value);
        }
        if (m_xml.hasError())
            return std::nullopt;
        return map;
    }

    std::optional<QVariantList> readArray() {
        const DepthGuard guard(m_depth);
        if (m_depth > maximumDepth)
            return std::nullopt;
        QVariantList list;
        while (nextElement()) {
            auto value = readValue();
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (m_xml.hasError())
            return std::nullopt;
        return list;
    }

    // Positioned on a value's start element; consumes its end element.
    std::optional<QVariant> readValue() {
        const auto name = m_xml.name().toString();
        if (name == QLatin1String("string"))
            return QVariant(m_xml.readElementText());
        if (name == QLatin1String("integer")) {
            bool ok = false;
            // Surrounding white space is accepted, but an empty text, a fraction or a number
            // outside 64 bits clears ok and so fails the whole document.
            const qint64 number = m_xml.readElementText().trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(number) : std::nullopt;
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double number = m_xml.readElementText().trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(number) : std::nullopt;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool value = name == QLatin1String("true");
            // The end tag must be consumed here too; otherwise the caller's loop would take it for
            // the end of the container.
            m_xml.skipCurrentElement();
            return QVariant(value);
        }
        if (name == QLatin1String("data")) {
            const QByteArray text = m_xml.readElementText().toLatin1();
            // The default decoding skips characters outside the Base64 alphabet, so line breaks
            // and indentation in the text do no harm.
            return QVariant(QByteArray::fromBase64(text));
        }
        if (name == QLatin1String("date")) {
            const auto date = QDateTime::fromString(m_xml.readElementText().trimmed(), Qt::ISODate);
            return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
        }
        if (name == QLatin1String("array")) {
            auto list = readArray();
            return list ? std::optional<QVariant>(*list) : std::nullopt;
        }
        if (name == QLatin1String("dict")) {
            auto map = readDict();
            return map ? std::optional<QVariant>(*map) : std::nullopt;
        }
        // An unknown element is a fault, not something to skip. This also catches two keys in a
        // row, since "key" is no value name.
        return std::nullopt;
    }

    // Nesting deeper than any configuration needs is refused rather than followed down until
    // the stack runs out.
    static constexpr int maximumDepth = 64;
    // Holds a reference to the reader's counter and lowers it on every way out, early returns
    // included, so siblings do not add up and only real nesting counts.
    struct DepthGuard {
        explicit DepthGuard(int& depth)
            : m_depth(++depth) {}
        ~DepthGuard() { --m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        int& m_depth;
    };

    QXmlStreamReader m_xml;
    int m_depth = 0;
};

} // namespace

std::optional<QVariantMap> parsePropertyList(const QByteArray& xml) {
    return Reader(xml).readDocument();
}

std::optional<QVariantMap> readPropertyList(const QString& path) {
    const SmallFile file = readSmallFile(path);
    // A missing or unreadable file gives no value without a message.
    if (file.problem == SmallFileProblem::notRegular || file.problem == SmallFileProblem::tooLarge)
        diagnostic(QStringLiteral("Skipping property list ") + path + QStringLiteral(": ") +
                   file.problemText);
    if (!file.bytes)
        return std::nullopt;
    return parsePropertyList(*file.bytes);
}

} // namespace quorvel::platform
