/*
 * Carries part of a property-list tree inside a QVariant by sharing one constant content; writing,
 * conversion and comparison are forwarded to it. Building a source from content registers the
 * converters first, so that a variant made by variant() answers toList() and toMap() with the
 * content's tree.
 */
#include "ZTPropertyListSource.h"

#include <mutex>

namespace {

void registerConversions()
{
    static std::once_flag once;
    // Qt refuses a second converter for the same pair of types, so the registration runs once,
    // whichever thread builds the first source.
    std::call_once(once, [] {
        QMetaType::registerConverter<ZTPropertyListSource, QVariantList>(
            [](const ZTPropertyListSource &source) { return source.toVariant().toList(); });
        QMetaType::registerConverter<ZTPropertyListSource, QVariantMap>(
            [](const ZTPropertyListSource &source) { return source.toVariant().toMap(); });
    });
}

} // namespace

ZTPropertyListSource::ZTPropertyListSource(std::shared_ptr<const Content> content)
    : m_content(std::move(content))
{
    registerConversions();
}

QVariant ZTPropertyListSource::variant(std::shared_ptr<const Content> content)
{
    return QVariant::fromValue(ZTPropertyListSource(std::move(content)));
}

bool ZTPropertyListSource::write(ZTXMLPropertyListWriter &writer) const
{
    return m_content && m_content->write(writer);
}

QVariant ZTPropertyListSource::toVariant() const
{
    return m_content ? m_content->toVariant() : QVariant();
}

bool operator==(const ZTPropertyListSource &a, const ZTPropertyListSource &b)
{
    // Sources sharing one content, or both without any, are equal without a walk through the
    // trees.
    if (a.m_content == b.m_content)
        return true;
    return a.m_content && b.m_content && a.m_content->isEqual(*b.m_content);
}
