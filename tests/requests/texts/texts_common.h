#pragma once
// The requests fixture with the document types and faculty the text exchange needs, the answer
// hook of the five-button questions, and photo helpers.

#include "requests_fixture.h"

#include "requests/photocodec.h"
#include "requests/texts/answers.h"

#include <QFile>
#include <QImage>

class TextsTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        kv::core::SetFolderGlobals(home.path());
        dm.tblOkr.insert({{"Okr_id", 11}, {"Okr_name", "Студентський квиток"}, {"Short_name", "студ.кв."}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Старий"}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2021, 1, 1)}, {"Fname", "Економічний"}});
        questions.clear();
        replies.clear();
        kv::requests::texts::SetAnswerHook([this](const QString& text, QMessageBox::StandardButtons) {
            questions << text;
            return replies.isEmpty() ? QMessageBox::Yes : replies.takeFirst();
        });
    }
    void TearDown() override {
        kv::requests::texts::SetAnswerHook(nullptr);
        RequestsTest::TearDown();
    }
    static QByteArray jpeg(int w, int h, QRgb colour = qRgb(200, 120, 40)) {
        QImage img(w, h, QImage::Format_RGB888);
        img.fill(colour);
        return kv::requests::EncodeJpeg(img);
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QStringList questions;
    QList<QMessageBox::StandardButton> replies;
};
