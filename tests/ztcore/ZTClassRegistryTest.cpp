/*
 * Tests a registry that lists classes by family and rebuilds objects from a stored name. Small
 * families of shapes and entries are declared first, then the traits that give shapes an extra
 * member, then the registrations, which take effect before the tests look anything up. The tests
 * read the records of a family, make objects through them and try names that must fail. They share
 * one registry, so a test that changed it would affect the others.
 */
#include "ztcore/ZTClassRegistry.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTClassRegistryTestFile {

namespace {

// A small family in the shape of the integrations: a root, an abstract intermediate
// base, concrete classes and one class that is abstract only by declaration.
class Shape {
public:
    virtual ~Shape() = default;
    virtual QString kind() const = 0;
    QVariantMap dictionary;
};

// Does not override kind(), so the language itself forbids building one, although it has a
// dictionary constructor. Its displayName is still needed for the record.
class Polygon : public Shape {
public:
    explicit Polygon(const QVariantMap &values) { dictionary = values; }
    static QString displayName() { return QStringLiteral("Polygon"); }
};

// Has both constructors, so its record can offer both ways of making an object.
class Square : public Polygon {
public:
    Square()
        : Polygon({})
    {
    }
    explicit Square(const QVariantMap &values)
        : Polygon(values)
    {
    }
    QString kind() const override { return QStringLiteral("square"); }
    static QString displayName() { return QStringLiteral("Square"); }
};

class Circle : public Shape {
public:
    explicit Circle(const QVariantMap &values) { dictionary = values; }
    QString kind() const override { return QStringLiteral("circle"); }
    static QString displayName() { return QStringLiteral("circle"); }
};

// Can be built like any other class, but is registered as abstract below. Having no dictionary
// constructor, it can only be made new.
class Sketch : public Shape {
public:
    Sketch() = default;
    QString kind() const override { return QStringLiteral("sketch"); }
    static QString displayName() { return QStringLiteral("Sketch"); }
};

// Another family, kept apart.
class Entry {
public:
    virtual ~Entry() = default;
};
// Has no displayName, and its family has no traits of its own here, so it shows that a family can
// do without extra members.
class TimeEntry : public Entry {
public:
    explicit TimeEntry(const QVariantMap &) { }
};

} // namespace
} // namespace ZTClassRegistryTestFile
} // namespace

// A specialization has to stand in the namespace of its template, hence the break in the unnamed
// namespaces. It must also come before the registrations, which would otherwise already have used
// the general template for Shape.
template<> struct ZTClassFamilyTraits<ZTClassRegistryTestFile::Shape> {
    struct Members {
        QString (*displayName)() = nullptr;
    };
    // Takes the address of a static function, so registering a shape needs a displayName. A class
    // without its own would silently pass on the one it inherits, as Square would with "Polygon".
    template<typename Derived> static Members membersOf() { return {&Derived::displayName}; }
};

namespace {
namespace ZTClassRegistryTestFile {

// Registered out of name order on purpose of the listing test, which expects Test.Circle first and
// Test.Square last.
ZT_REGISTER_CLASS(Shape, Square, "Test.Square");
ZT_REGISTER_CLASS(Shape, Polygon, "Test.Polygon", ZTClassKind::abstract);
ZT_REGISTER_CLASS(Shape, Circle, "Test.Circle");
ZT_REGISTER_CLASS(Shape, Sketch, "Test.Sketch", ZTClassKind::abstract);
ZT_REGISTER_CLASS(Entry, TimeEntry, "Test.TimeEntry");

namespace {

TEST(ZTClassRegistry, ListsTheFamilyInNameOrderWithItsMembers)
{
    const QList<ZTClassRecord<Shape>> shapes = ZTAllSubclasses<Shape>();
    struct Expected {
        const char *storedName;
        bool isAbstract;
        bool fromDictionary;
        bool newObject;
        const char *displayName;
    };
    // The two middle flags follow from the constructors, not from the declared kind: Sketch is
    // marked abstract and can still be made new, while Circle lacks a default constructor and
    // cannot.
    const Expected expected[] = {
        {"Test.Circle", false, true, false, "circle"},
        {"Test.Polygon", true, false, false, "Polygon"}, // cannot be built: pure virtual
        {"Test.Sketch", true, false, true, "Sketch"},
        {"Test.Square", false, true, true, "Square"},
    };
    ASSERT_EQ(shapes.size(), std::size(expected));
    for (qsizetype index = 0; index < shapes.size(); ++index) {
        const ZTClassRecord<Shape> &shape = shapes.at(index);
        const Expected &want = expected[index];
        SCOPED_TRACE(want.storedName);
        EXPECT_EQ(shape.storedName, QLatin1String(want.storedName));
        EXPECT_EQ(shape.isAbstract, want.isAbstract);
        EXPECT_EQ(bool(shape.makeFromDictionary), want.fromDictionary);
        EXPECT_EQ(bool(shape.makeNew), want.newObject);
        // Stops the test before a null function pointer would be called on the next line.
        ASSERT_TRUE(shape.members.displayName);
        EXPECT_EQ(shape.members.displayName(), QLatin1String(want.displayName));
    }

    const QList<ZTClassRecord<Entry>> entries = ZTAllSubclasses<Entry>();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().storedName, u"Test.TimeEntry");
}

TEST(ZTClassRegistry, RebuildsObjectsByStoredName)
{
    const QVariantMap stored {{u"QVIntegrationName"_qs, u"Mine"_qs}};
    const std::shared_ptr<Shape> square =
        ZTClassRegistry::makeFromDictionary<Shape>(u"Test.Square"_qs, stored);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->kind(), u"square");
    EXPECT_EQ(square->dictionary, stored);

    const std::optional<ZTClassRecord<Shape>> sketch =
        ZTClassRegistry::classNamed<Shape>(u"Test.Sketch"_qs);
    ASSERT_TRUE(sketch);
    // The abstract mark does not keep the record from making an object.
    EXPECT_EQ(sketch->makeNew()->kind(), u"sketch");

    struct Missing {
        const char *storedName;
    };
    const Missing missing[] = {
        {"Test.Polygon"}, // no dictionary constructor
        {"Test.Sketch"}, // none either
        {"Test.TimeEntry"}, // another family
        {"Test.square"}, // names are case-sensitive
        {"Square"},
        {""},
    };
    // Each of these lookups must return null rather than a wrong object: the name has to match in
    // full, in case and within the family asked, and the class needs a dictionary constructor.
    for (const Missing &name : missing) {
        SCOPED_TRACE(name.storedName);
        EXPECT_EQ(ZTClassRegistry::makeFromDictionary<Shape>(
                      QString::fromLatin1(name.storedName), stored),
            nullptr);
    }
    EXPECT_FALSE(ZTClassRegistry::classNamed<Shape>(u"Test.TimeEntry"_qs));
    EXPECT_TRUE(ZTClassRegistry::classNamed<Entry>(u"Test.TimeEntry"_qs));
}

TEST(ZTClassRegistry, KeepsTheFirstClassOfAName)
{
    // Claims a name already taken and would build a circle, so the kind of the object made
    // afterwards tells which record was kept.
    ZTClassRecord<Shape> impostor;
    impostor.storedName = QStringLiteral("Test.Square");
    impostor.makeFromDictionary = [](const QVariantMap &values) -> std::shared_ptr<Shape> {
        return std::make_shared<Circle>(values);
    };
    // The refusal also protects the other tests, which expect a square under this name whatever
    // order they run in.
    EXPECT_FALSE(ZTClassRegistry::registerClass(impostor));
    EXPECT_EQ(ZTClassRegistry::makeFromDictionary<Shape>(u"Test.Square"_qs, {})->kind(), u"square");
}

} // namespace

} // namespace ZTClassRegistryTestFile
} // namespace
