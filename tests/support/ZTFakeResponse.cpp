/*
 * Builds the replies that a fake server's handlers return. The factories set status, type and
 * body, or a flag for a connection that misbehaves. The with- and in- methods then adjust a reply
 * in place and can be chained.
 */
#include "ZTFakeResponse.h"

#include "ZTTestHome.h"

ZTFakeResponse ZTFakeResponse::json(const QByteArray &body, int status)
{
    return text(body, "application/json", status);
}

ZTFakeResponse ZTFakeResponse::xml(const QByteArray &body, int status)
{
    return text(body, "application/xml", status);
}

ZTFakeResponse ZTFakeResponse::text(
    const QByteArray &body, const QByteArray &contentType, int status)
{
    ZTFakeResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = body;
    return response;
}

// The content type follows from the file's suffix, compared case-sensitively; other suffixes count
// as plain text.
ZTFakeResponse ZTFakeResponse::fixture(const QString &relativePath, int status)
{
    QByteArray type = "text/plain";
    if (relativePath.endsWith(u".json"))
        type = "application/json";
    else if (relativePath.endsWith(u".xml"))
        type = "application/xml";
    else if (relativePath.endsWith(u".html"))
        type = "text/html";
    return text(ZTFixture(relativePath), type, status);
}

ZTFakeResponse ZTFakeResponse::redirect(const QString &location, int status)
{
    ZTFakeResponse response;
    response.status = status;
    response.headers.append({"Location", location.toUtf8()});
    return response;
}

ZTFakeResponse ZTFakeResponse::silence()
{
    ZTFakeResponse response;
    response.neverAnswers = true;
    return response;
}

// The start is sent as JSON, so the client sees a plausible reply that breaks off.
ZTFakeResponse ZTFakeResponse::cutOff(const QByteArray &start)
{
    ZTFakeResponse response = json(start);
    response.cutsOff = true;
    return response;
}

ZTFakeResponse ZTFakeResponse::hangUp()
{
    ZTFakeResponse response;
    response.hangsUp = true;
    return response;
}

// Appends without replacing, so a name given twice yields two fields. The reference returned is to
// this object: after a call on a temporary, copy the result within the same statement.
ZTFakeResponse &ZTFakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

ZTFakeResponse &ZTFakeResponse::inChunks(qsizetype size, std::chrono::milliseconds interval)
{
    chunkSize = size;
    chunkInterval = interval;
    return *this;
}
