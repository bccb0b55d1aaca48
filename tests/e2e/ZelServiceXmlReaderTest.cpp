// What a standard XML reader takes of ZelService's lines. They carry no declaration, so such a reader
// takes them as UTF-8: the service's ISO-8859-1 letters must reach it as character references.

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <sstream>
#include <string>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"
#include "zel_client/connection/TcpConnector.h"

namespace {

using e2e::patience;

// The text of the first element of that name in the line, read by Qt's reader; the reader's error
// instead when the line is not well-formed.
QString textOf(const std::string& line, const QString& name) {
    QXmlStreamReader reader(QByteArray::fromStdString(line));
    QString text = "(no " + name + ")";
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            text = reader.readElementText();
        }
    }
    return reader.hasError() ? "error: " + reader.errorString() : text;
}

TEST(ZelServiceXmlReaderTest, AGermanAnswerIsReadByAStandardReaderAndByTheClient) {
    e2e::ServiceInstallation installation;
    uint32_t port = 0;
    auto process = e2e::startOnFreePort(installation, e2e::serverOnly,
                                        {"<Meta LanguageCode='DE' XmlMessages='1'/>"}, {}, port);
    ASSERT_TRUE(process);
    const std::string request = "<Set System=\"9\"><Power>1</Power></Set>";
    const std::string expected = "Fehler: System-Id ist ung\xFCltig.";

    LineClient raw(port);
    const std::string answer = e2e::request(raw, request);
    EXPECT_NE(answer.find("ung&#252;ltig"), std::string::npos) << answer;
    EXPECT_EQ(std::count_if(answer.begin(), answer.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
              0)
        << answer;
    // Compared as UTF-8, so that a failure reads as text.
    EXPECT_EQ(textOf(answer, "Message").toStdString(), QString::fromLatin1(expected.c_str()).toStdString());

    vorn::TcpConnector client("127.0.0.1", port);
    client.connect();
    std::istringstream in(request);
    vorn::Pointer<vorn::XmlElement> response = client.sendXml(vorn::XmlParser().parse(in)->getMainElement(),
                                                              static_cast<uint32_t>(patience.count()) * 1000);
    EXPECT_EQ(response->getElement("Message")->getFirstValue(), expected);
    client.disconnect();
    process->signal(vorn::platform::ChildProcess::TERMINATE);
    EXPECT_EQ(process->wait(patience), 0);
}

} // namespace
