#pragma once

#include <QMetaType>
#include <QVariant>

#include <memory>

class ZTXMLPropertyListWriter;

// A part of a property-list tree that writes itself: a large model is saved
// from a cheap snapshot of it instead of a tree of QVariants. Held in a
// QVariant it converts to the tree it stands for (toList(), toMap()), and two
// sources are equal when their trees are.
class ZTPropertyListSource {
public:
    class Content {
    public:
        virtual ~Content() = default;
        // Writes exactly one value where the writer stands; false when it cannot.
        virtual bool write(ZTXMLPropertyListWriter &writer) const = 0;
        virtual QVariant toVariant() const = 0;
        virtual bool isEqual(const Content &other) const = 0;
    };

    ZTPropertyListSource() = default;
    explicit ZTPropertyListSource(std::shared_ptr<const Content> content);

    static QVariant variant(std::shared_ptr<const Content> content);

    bool write(ZTXMLPropertyListWriter &writer) const;
    QVariant toVariant() const;

    friend bool operator==(const ZTPropertyListSource &a, const ZTPropertyListSource &b);
    friend bool operator!=(const ZTPropertyListSource &a, const ZTPropertyListSource &b)
    {
        return !(a == b);
    }

private:
    std::shared_ptr<const Content> m_content;
};

Q_DECLARE_METATYPE(ZTPropertyListSource)
