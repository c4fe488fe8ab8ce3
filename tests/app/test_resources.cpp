#include "kelmora_resources.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kelmora_register_resources();
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app.reset(); }

    static QByteArray bytesOf(const char *path) {
        QFile file(QString::fromLatin1(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly))
            << path << ": " << file.errorString().toStdString();
        return file.readAll();
    }

private:
    // -platform as well as QT_QPA_PLATFORM: under Wine only the argument reaches the program.
    inline static int argc = 3;
    inline static char arg0[] = "test_resources";
    inline static char arg1[] = "-platform";
    inline static char arg2[] = "offscreen";
    inline static char *argv[] = {arg0, arg1, arg2, nullptr};
    inline static std::unique_ptr<QGuiApplication> app;
};

unsigned byteAt(const QByteArray &data, int at) {
    return static_cast<unsigned char>(data.at(at));
}
unsigned be16(const QByteArray &data, int at) {
    return byteAt(data, at) << 8 | byteAt(data, at + 1);
}
unsigned le16(const QByteArray &data, int at) {
    return byteAt(data, at + 1) << 8 | byteAt(data, at);
}

struct JpegSegment {
    unsigned marker;    // the byte after 0xFF
    QByteArray payload; // the segment without its marker and length
};

// The marker segments between SOI and the start of the scan, where the frame header lives.
std::vector<JpegSegment> headerSegments(const QByteArray &jpeg) {
    std::vector<JpegSegment> segments;
    if (jpeg.size() < 2 || be16(jpeg, 0) != 0xFFD8) {
        ADD_FAILURE() << "no SOI marker";
        return segments;
    }
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        if (byteAt(jpeg, at) != 0xFF) {
            ADD_FAILURE() << "no marker at byte " << at;
            break;
        }
        const unsigned marker = byteAt(jpeg, at + 1);
        const int length = static_cast<int>(be16(jpeg, at + 2));
        if (length < 2 || at + 2 + length > jpeg.size()) {
            ADD_FAILURE() << "segment at byte " << at << " runs past the end";
            break;
        }
        segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xDA) // SOS: entropy-coded data follows
            break;
        at += 2 + length;
    }
    return segments;
}

bool isStartOfFrame(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

TEST_F(ResourcesTest, IconIsOne64By64ImageWithAlpha) {
    QImageReader reader(QStringLiteral(":/ic.ico"));
    EXPECT_EQ(reader.format(), QByteArray("ico"));
    EXPECT_EQ(reader.imageCount(), 1);
    EXPECT_EQ(reader.size(), QSize(64, 64));

    const QImage icon = reader.read();
    ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.depth(), 32);
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "corners are transparent";
    EXPECT_EQ(qAlpha(icon.pixel(32, 32)), 255);

    // The directory entry itself claims 32 bits per pixel, not just the decoded image.
    const QByteArray bytes = bytesOf(":/ic.ico");
    ASSERT_GE(bytes.size(), 22);
    EXPECT_EQ(le16(bytes, 4), 1U) << "image count in the header";
    EXPECT_EQ(le16(bytes, 12), 32U) << "bits per pixel in the directory entry";
}

// The desktop's icons, drawn from the same design; at 64 px the compiled-in one, up to the colour
// of pixels that are all but transparent, which the ICO's 32-bit form rounds (hence premultiplied).
TEST_F(ResourcesTest, DesktopIconsAreSquareWithAlphaAndMatchTheCompiledInIcon) {
    const QImage compiledIn =
        QImage(QStringLiteral(":/ic.ico")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(compiledIn.isNull());
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(KELMORA_ICON_DIR "/kelmora-%1.png").arg(size);
        SCOPED_TRACE(path.toStdString());
        const QImage icon = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Transparent corners, but for the faint ringing of the Lanczos filter at small sizes.
        EXPECT_LE(qAlpha(icon.pixel(0, 0)), 2) << "corners are transparent";
        EXPECT_LE(qAlpha(icon.pixel(size - 1, size - 1)), 2) << "corners are transparent";
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        if (size == 64) {
            // Pixel by pixel: the PNG's colour space would tell the images apart.
            int differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    differing += icon.pixel(x, y) != compiledIn.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(ResourcesTest, SponsorPictureIsColourJpeg) {
    QImageReader reader(QStringLiteral(":/wx.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(436, 466));

    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(picture.size(), QSize(436, 466));
    EXPECT_FALSE(picture.isGrayscale());
}

TEST_F(ResourcesTest, SponsorPictureIsBaselineWithThreeComponents) {
    std::vector<unsigned> frames;
    QByteArray sof0;
    for (const JpegSegment &segment : headerSegments(bytesOf(":/wx.jpg"))) {
        if (isStartOfFrame(segment.marker))
            frames.push_back(segment.marker);
        if (segment.marker == 0xC0)
            sof0 = segment.payload;
    }
    EXPECT_EQ(frames, std::vector<unsigned>{0xC0}) << "one baseline frame, no progressive SOF2";

    // SOF0: precision, height, width, component count.
    ASSERT_GE(sof0.size(), 6);
    EXPECT_EQ(byteAt(sof0, 0), 8U);
    EXPECT_EQ(be16(sof0, 1), 466U);
    EXPECT_EQ(be16(sof0, 3), 436U);
    EXPECT_EQ(byteAt(sof0, 5), 3U);
}

} // namespace
