// SPDX-License-Identifier: AGPL-3.0-or-later
// Font families, bold and italic derived from PDF font names and font programs.
#include "pdftoodtconverter.h"

#include <QtCore/QtEndian>
#include <QtTest/QtTest>

using pdfplugin::PdfToOdtConverter;

namespace
{

// An sfnt program holding only the given tables (tag, contents).
QByteArray sfnt(const QByteArray& magic, const QList<QPair<QByteArray, QByteArray>>& tables)
{
    // Numbers in an sfnt file have their high byte first, so be16(1) gives the bytes 00 01. The
    // arrays are created at full size because qToBigEndian writes into existing memory.
    auto be16 = [](quint16 v) { QByteArray b(2, 0); qToBigEndian(v, b.data()); return b; };
    auto be32 = [](quint32 v) { QByteArray b(4, 0); qToBigEndian(v, b.data()); return b; };
    // The header has 12 bytes: four of magic, two for the table count and three search fields of
    // two bytes each, left at zero.
    QByteArray data = magic + be16(quint16(tables.size())) + QByteArray(6, 0);
    // Table contents begin after the header and one 16-byte record per table, so with two tables
    // the first starts at 12 + 32 = 44.
    quint32 offset = quint32(12 + 16 * tables.size());
    QByteArray bodies;
    for (const auto& [tag, body] : tables)
    {
        // A record holds the tag, a checksum left at zero, the offset from the start of the file
        // and the length. The tag must have four characters or the later records shift. With a
        // 78-byte OS/2 table first of two, the second offset is 44 + 78 = 122; no padding is put
        // between tables.
        data += tag + be32(0) + be32(offset + quint32(bodies.size())) + be32(quint32(body.size()));
        bodies += body;
    }
    return data + bodies;
}

// Builds an OS/2 table of 78 bytes with the weight class at offset 4 and fsSelection at 62. In
// fsSelection bit 0 means italic, bit 5 bold and bit 6 regular.
QByteArray os2(quint16 weight, quint16 selection)
{
    QByteArray table(78, 0);
    qToBigEndian(weight, table.data() + 4);
    qToBigEndian(selection, table.data() + 62);
    return table;
}

// Builds a head table of 54 bytes with macStyle at offset 44, where bit 0 means bold and bit 1
// italic.
QByteArray head(quint16 macStyle)
{
    QByteArray table(54, 0);
    qToBigEndian(macStyle, table.data() + 44);
    return table;
}

// A bare CFF program: header, Name INDEX, Top DICT INDEX with the given
// DICT data, String INDEX with the given strings (offsets of one byte).
QByteArray cff(const QByteArray& topDict, const QList<QByteArray>& strings = {})
{
    // An INDEX is a two-byte count, the size of an offset, one offset more than there are items,
    // and then the data. Offsets count from the byte before the data, so the first is 1: "Extra"
    // and "Demibold" give 1, 6 and 14. One-byte offsets limit the data to 254 bytes.
    auto index = [](const QList<QByteArray>& items)
    {
        // An empty INDEX is only its zero count, without offset size or offsets.
        if (items.isEmpty())
        {
            return QByteArray(2, 0);
        }
        QByteArray data;
        data += char(items.size() >> 8);
        data += char(items.size() & 0xFF);
        data += char(1);
        int offset = 1;
        data += char(offset);
        for (const QByteArray& item : items)
        {
            offset += int(item.size());
            data += char(offset);
        }
        for (const QByteArray& item : items)
        {
            data += item;
        }
        return data;
    };
    // The header gives version 1.0, a header size of 4 and an offset size of 1. The explicit
    // length is needed because its second byte is zero and would end the string.
    return QByteArray("\x01\x00\x04\x01", 4) + index({ "ABCDEF+Font" }) + index({ topDict }) + index(strings);
}

}   // namespace

// The four tests call static functions of the converter with names or with bytes built by the
// helpers above, so no font file or PDF is read.
class TestOdtFontMapping : public QObject
{
    Q_OBJECT

private slots:
    void fontNames_data();
    void fontNames();
    void embeddedPrograms_data();
    void embeddedPrograms();
    void substitutes_data();
    void substitutes();
    void fixedPitchPrograms_data();
    void fixedPitchPrograms();
};

// Qt Test runs this slot before fontNames and then calls that test once per row; the column names
// must match those fetched there.
void TestOdtFontMapping::fontNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    // The subset tag, the style words and the PS and MT endings go, and the family is then written
    // in words. MinionPro below stays in one piece, so a capital alone does not split a name.
    QTest::newRow("subset bold italic") << QByteArray("ABCDEF+TimesNewRomanPS-BoldItalicMT") << "Times New Roman" << true << true;
    QTest::newRow("ArialMT") << QByteArray("ArialMT") << "Arial" << false << false;
    QTest::newRow("comma style") << QByteArray("Arial,Bold") << "Arial" << true << false;
    QTest::newRow("light face") << QByteArray("Calibri-Light") << "Calibri" << false << false;
    // A subset tag has exactly six capitals before the plus sign; with five, the text belongs to
    // the name.
    QTest::newRow("five capitals") << QByteArray("ABCDE+Foo") << "ABCDE+Foo" << false << false;
    // Removing PS would leave only two letters, so the ending is kept here.
    QTest::newRow("too short to lose PS") << QByteArray("ABPS") << "ABPS" << false << false;
    QTest::newRow("oblique") << QByteArray("Helvetica-Oblique") << "Helvetica" << false << true;
    QTest::newRow("semibold") << QByteArray("MinionPro-Semibold") << "MinionPro" << true << false;
    QTest::newRow("short bold suffix") << QByteArray("Foo-Bd") << "Foo" << true << false;
    QTest::newRow("short italic suffix") << QByteArray("Foo-It") << "Foo" << false << true;
    // Without a hyphen the endings come off one after another: MT, then Italic, then Bold. A
    // single pass would leave style words in the family.
    QTest::newRow("suffixes removed repeatedly") << QByteArray("LiberationSerifBoldItalicMT") << "Liberation Serif" << true << true;
    QTest::newRow("empty") << QByteArray() << "" << false << false;
    // TeX's bold faces by their short names, and their regular neighbours.
    QTest::newRow("TeX bold extended") << QByteArray("ABCDEF+CMBX12") << "CMBX12" << true << false;
    // For these short names the family keeps the whole name, since the letters that tell the style
    // are part of it; only the flags are derived.
    QTest::newRow("TeX sans bold extended") << QByteArray("CMSSBX10") << "CMSSBX10" << true << false;
    QTest::newRow("TeX bold extended italic") << QByteArray("CMBXTI10") << "CMBXTI10" << true << true;
    QTest::newRow("EC bold extended") << QByteArray("SFBX1200") << "SFBX1200" << true << false;
    QTest::newRow("EC bold extended italic") << QByteArray("ECBI1000") << "ECBI1000" << true << true;
    QTest::newRow("cm-super bold extended slanted") << QByteArray("XKQWPL+SFBL1095") << "SFBL1095" << true << true;
    QTest::newRow("TeX bold") << QByteArray("CMB10") << "CMB10" << true << false;
    // Math italic is not reported as italic, here in the bold face as in the regular CMMI10 below.
    QTest::newRow("TeX bold math italic") << QByteArray("CMMIB10") << "CMMIB10" << true << false;
    QTest::newRow("TeX bold symbols") << QByteArray("CMBSY10") << "CMBSY10" << true << false;
    QTest::newRow("Latin Modern bold") << QByteArray("LMRoman10-Bold") << "LMRoman10" << true << false;
    QTest::newRow("TeX roman") << QByteArray("CMR10") << "CMR10" << false << false;
    // TeX's italic and slanted faces by their short names.
    QTest::newRow("TeX text italic") << QByteArray("GJLHZV+CMTI9") << "CMTI9" << false << true;
    QTest::newRow("TeX slanted") << QByteArray("CMSL10") << "CMSL10" << false << true;
    QTest::newRow("TeX typewriter italic") << QByteArray("CMITT10") << "CMITT10" << false << true;
    QTest::newRow("TeX sans italic") << QByteArray("CMSSI10") << "CMSSI10" << false << true;
    QTest::newRow("EC italic") << QByteArray("ECTI1000") << "ECTI1000" << false << true;
    QTest::newRow("cm-super slanted") << QByteArray("SFSL1200") << "SFSL1200" << false << true;
    QTest::newRow("EC sans") << QByteArray("SFSS1000") << "SFSS1000" << false << false;
    QTest::newRow("TeX math italic") << QByteArray("CMMI10") << "CMMI10" << false << false;
    QTest::newRow("TeX small capitals") << QByteArray("CMCSC10") << "CMCSC10" << false << false;
    QTest::newRow("TeX typewriter") << QByteArray("CMTT10") << "CMTT10" << false << false;
    QTest::newRow("TeX symbols") << QByteArray("CMSY10") << "CMSY10" << false << false;
    QTest::newRow("EC roman") << QByteArray("SFRM1000") << "SFRM1000" << false << false;
    // CMBR10 begins like the bold CMB10 but is a regular face, so a match on the first letters CMB
    // would be wrong. CMBRBX10 is bold through its BX.
    QTest::newRow("CM Bright roman") << QByteArray("CMBR10") << "CMBR10" << false << false;
    QTest::newRow("CM Bright bold extended") << QByteArray("CMBRBX10") << "CMBRBX10" << true << false;
    QTest::newRow("Libertine bold code") << QByteArray("NWFIDF+LinLibertineTB") << "LinLibertineTB" << true << false;
    QTest::newRow("Biolinum OpenType bold code") << QByteArray("LinBiolinumOB") << "LinBiolinumOB" << true << false;
    QTest::newRow("Libertine semibold italic code") << QByteArray("LinLibertineTZI") << "LinLibertineTZI" << true << false;
    QTest::newRow("Libertine regular code") << QByteArray("LinLibertineT") << "LinLibertineT" << false << false;
    QTest::newRow("Libertine italic code") << QByteArray("LinLibertineTI") << "LinLibertineTI" << false << false;
    // A B at the very end is not enough to make a face bold.
    QTest::newRow("capital word at the end") << QByteArray("LinuxBiolinumKB") << "LinuxBiolinumKB" << false << false;
}

void TestOdtFontMapping::fontNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    // The results start with values opposite to the expected ones, so a function that leaves one
    // of them untouched fails, even for the empty name.
    QString foundFamily = QStringLiteral("unset");
    bool foundBold = !bold;
    bool foundItalic = !italic;
    PdfToOdtConverter::parseFontName(name, &foundFamily, &foundBold, &foundItalic);
    QCOMPARE(foundFamily, family);
    QCOMPARE(foundBold, bold);
    QCOMPARE(foundItalic, italic);
}

void TestOdtFontMapping::embeddedPrograms_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    // The length is given because the magic contains zero bytes, at which a plain string would
    // end.
    const QByteArray trueType("\x00\x01\x00\x00", 4);
    QTest::newRow("OpenType weight 700") << sfnt("OTTO", { { "OS/2", os2(700, 0) } }) << true << false;
    QTest::newRow("weight 400") << sfnt(trueType, { { "OS/2", os2(400, 0) } }) << false << false;
    // 0x21 sets the bits for italic and bold, which count although the weight class is only 400.
    QTest::newRow("fsSelection bold and italic") << sfnt("true", { { "OS/2", os2(400, 0x21) } }) << true << true;
    QTest::newRow("macStyle") << sfnt(trueType, { { "head", head(0x03) } }) << true << true;
    QTest::newRow("OS/2 regular outweighs macStyle") << sfnt(trueType, { { "OS/2", os2(400, 0x40) }, { "head", head(0x03) } }) << false << false;
    // The same verdict is expected with the tables in the other order: the regular bit 0x40 of
    // OS/2 must win even when head, with its bold bit, comes first.
    QTest::newRow("head before OS/2 regular") << sfnt(trueType, { { "head", head(0x01) }, { "OS/2", os2(400, 0x40) } }) << false << false;
    // Without the regular bit the tables add up: weight 700 gives bold and macStyle 0x02 gives
    // italic.
    QTest::newRow("later table adds italic") << sfnt(trueType, { { "OS/2", os2(700, 0) }, { "head", head(0x02) } }) << true << true;
    // The weight at offset 4 would still be inside the 40 bytes, yet a table this short is ignored
    // as a whole.
    QTest::newRow("short OS/2 table ignored") << sfnt(trueType, { { "OS/2", os2(700, 0).left(40) } }) << false << false;
    QTest::newRow("Type 1 program") << QByteArray("%!PS-AdobeFont-1.0: Foo") << false << false;
    // The second Weight stands after eexec, where the encrypted part of a Type 1 program begins;
    // only the entry before it may decide, so the face is bold.
    QTest::newRow("Type 1 bold weight") << QByteArray("%!PS-AdobeFont-1.0: Foo\n/FontInfo 9 dict dup begin\n/Weight (Bold) readonly def\n"
                                                      "/ItalicAngle 0 def\nend readonly def\ncurrentfile eexec\n/Weight (Book)")
                                        << true << false;
    QTest::newRow("Type 1 book, slanted") << QByteArray("%!FontType1-1.0: Foo\n/Weight (Book) readonly def\n/ItalicAngle -12.5 def\n") << false << true;
    QTest::newRow("Type 1 weight after eexec") << QByteArray("%!PS-AdobeFont-1.0: Foo\ncurrentfile eexec\n/Weight (Bold)") << false << false;
    // Six bytes of segment header come first: the marker 0x80, type 1 and a four-byte length, low
    // byte first. The 53 counts them and the 47 bytes of text, as the zero bytes would otherwise
    // end the string.
    QTest::newRow("PFB segment") << QByteArray("\x80\x01\x40\x00\x00\x00%!PS-AdobeFont-1.0: Foo\n/Weight (Semibold) def\n", 53) << true << false;
    // CFF: Weight (operator 4) names a standard string (384 "Bold", 388
    // "Regular", as 247 + 1, 20 or 24) or one of the font's own (391 and
    // up); ItalicAngle is operator 12 2, here -12 (a byte of 127) or the real -9.5.
    QTest::newRow("CFF standard bold") << cff(QByteArray("\xf8\x14\x04", 3)) << true << false;
    // A two-byte operand starting with f8 is 256 + second byte + 108, so f8 18 is 256 + 24 + 108 =
    // 388.
    QTest::newRow("CFF standard regular") << cff(QByteArray("\xf8\x18\x04", 3)) << false << false;
    // f8 1c is 392. The font's own strings begin at 391, so this is the second one, "Demibold".
    QTest::newRow("CFF own weight string") << cff(QByteArray("\xf8\x1c\x04", 3), { "Extra", "Demibold" }) << true << false;
    // A single byte stands for its value less 139: 7f is 127 - 139 = -12. The operator 0c 02
    // follows its operand, and the regular weight comes after it.
    QTest::newRow("CFF slanted") << cff(QByteArray("\x7f\x0c\x02\xf8\x18\x04", 6)) << false << true;
    // 1e opens a real number written in half bytes: e is the minus sign, a the decimal point and f
    // the end, so e9 a5 ff reads -9.5.
    QTest::newRow("CFF real slant") << cff(QByteArray("\x1e\xe9\xa5\xff\x0c\x02", 6)) << false << true;
    // Four zeros (8b is 139 - 139) and operator 5, the bounding box: an entry that tells neither
    // weight nor slant and must be passed over.
    QTest::newRow("CFF without weight") << cff(QByteArray("\x8b\x8b\x8b\x8b\x05", 5)) << false << false;
    // f8 30 is 412, the font's own string number 21 counted from zero, while it has only one.
    QTest::newRow("CFF weight string beyond the strings") << cff(QByteArray("\xf8\x30\x04", 3), { "Bold" }) << false << false;
    QByteArray cut = cff(QByteArray("\xf8\x14\x04", 3));
    // The six bytes are the empty String INDEX of two and the last four of the Top DICT INDEX: its
    // end offset and the three bytes of DICT data.
    cut.chop(6);   // the Top DICT INDEX runs past the end
    QTest::newRow("CFF cut short") << cut << false << false;
    QTest::newRow("too short") << QByteArray("OTTO") << false << false;
    QByteArray truncated = sfnt(trueType, { { "OS/2", os2(700, 0) } });
    // Of 12 + 16 + 78 = 106 bytes 86 remain. The weight itself is still there at 32, but the
    // table's stated length is not.
    truncated.chop(20);   // the table runs past the end: skipped
    QTest::newRow("table past the end") << truncated << false << false;
    // The header claims 65535 tables and ends after its 12 bytes, so the reader must check each
    // record against the size of the data.
    QByteArray manyTables = trueType + QByteArray("\xff\xff", 2) + QByteArray(6, 0);
    QTest::newRow("table count beyond the data") << manyTables << false << false;
}

void TestOdtFontMapping::embeddedPrograms()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    // Both flags start as false here, unlike in fontNames, because the function only ever sets
    // them; the second call below shows that it clears none.
    bool foundBold = false;
    bool foundItalic = false;
    PdfToOdtConverter::getEmbeddedFontStyle(data, &foundBold, &foundItalic);
    QCOMPARE(foundBold, bold);
    QCOMPARE(foundItalic, italic);

    // Flags already set stay set.
    foundBold = foundItalic = true;
    PdfToOdtConverter::getEmbeddedFontStyle(data, &foundBold, &foundItalic);
    QVERIFY(foundBold && foundItalic);
}

void TestOdtFontMapping::substitutes_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("fontName");
    QTest::addColumn<bool>("serif");
    QTest::addColumn<bool>("fixedPitch");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("result");

    // "liberation mono" is in lower case on purpose: the rows expecting "Liberation Mono" show
    // that the search ignores case and answers in the converter's own spelling, not the list's.
    const QStringList installed{ "DejaVu Sans", "Liberation Serif", "liberation mono", "Noto Sans" };
    QTest::newRow("garamond keyword") << "Garamond Premier" << QByteArray("GaramondPremrPro") << false << false << installed << "Liberation Serif";
    QTest::newRow("nothing installed known") << "Garamond Premier" << QByteArray("GaramondPremrPro") << false << false << QStringList() << "Garamond Premier";
    // The keyword in the name outweighs the font's serif flag, which is set here; in the next row
    // fixed pitch outweighs the keyword in turn.
    QTest::newRow("sans keyword") << "GillSans" << QByteArray("GillSansMT") << true << false << installed << "DejaVu Sans";
    QTest::newRow("sans keyword, fixed pitch") << "GillSans" << QByteArray("GillSansMT") << false << true << installed << "Liberation Mono";
    QTest::newRow("Libertine is a serif") << "LinLibertineTB" << QByteArray("NWFIDF+LinLibertineTB") << false << false << installed << "Liberation Serif";
    QTest::newRow("Biolinum is a sans") << "LinBiolinumT" << QByteArray("LinBiolinumT") << true << false << installed << "DejaVu Sans";
    QTest::newRow("monospaced keyword") << "Consolas" << QByteArray("Consolas") << false << false << installed << "Liberation Mono";
    // A family that is installed comes back as it was asked for, not as the list spells it.
    QTest::newRow("installed, other case") << "noto sans" << QByteArray("NotoSans") << false << false << installed << "noto sans";
    // Symbol is not in the installed list and is kept all the same, as is calibri in the next row.
    QTest::newRow("always kept") << "Symbol" << QByteArray("Symbol") << false << false << installed << "Symbol";
    QTest::newRow("calibri kept") << "calibri" << QByteArray("Calibri") << false << false << installed << "calibri";
    QTest::newRow("no keyword, serif flag") << "Foo" << QByteArray("Foo") << true << false << installed << "Liberation Serif";
    QTest::newRow("no keyword, no flag") << "Foo" << QByteArray("Foo") << false << false << installed << "DejaVu Sans";
    // When none of the candidates is installed the family stays as it was, rather than becoming
    // some unrelated installed one.
    QTest::newRow("no candidate installed") << "Foo" << QByteArray("Foo") << false << false << QStringList{ "Bar" } << "Foo";
    QTest::newRow("empty family") << "" << QByteArray("Foo") << false << false << installed << "";
}

void TestOdtFontMapping::substitutes()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, fontName);
    QFETCH(bool, serif);
    QFETCH(bool, fixedPitch);
    QFETCH(QStringList, installed);
    QFETCH(QString, result);

    QCOMPARE(PdfToOdtConverter::getSubstituteFamily(family, fontName, serif, fixedPitch, installed), result);
}

void TestOdtFontMapping::fixedPitchPrograms_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("fixedPitch");

    // The font name is the same for both pitches, so the answer can come only from the
    // isFixedPitch entry. The two bytes after eexec stand where the binary part begins.
    auto type1 = [](const QByteArray& pitch)
    { return QByteArray("%!PS-AdobeFont-1.0: CMSLTT10 003.002\n/FontInfo 7 dict dup begin\n/isFixedPitch ") + pitch + " def\nend readonly def\ncurrentfile eexec\x8f\x12"; };
    // The PANOSE digits of OS/2 at offset 32: family kind, then proportion at 35.
    auto panose = [](char family, char proportion)
    {
        // An ordinary regular OS/2 table is the base, so the rows differ only in the two PANOSE
        // digits.
        QByteArray table = os2(400, 0x40);
        table[32] = family;
        table[35] = proportion;
        return table;
    };
    QByteArray post(32, 0);
    // isFixedPitch is a four-byte number at offset 12 of the post table; setting its last byte, at
    // 15, makes it 1.
    post[15] = 1;
    const QByteArray trueType("\x00\x01\x00\x00", 4);
    QTest::newRow("Type 1, fixed pitch") << type1("true") << true;
    QTest::newRow("Type 1, proportional") << type1("false") << false;
    QTest::newRow("Type 1 in PFB segments") << QByteArray("\x80\x01\x40\x00\x00\x00", 6) + type1("true") << true;
    QTest::newRow("post table isFixedPitch") << sfnt(trueType, { { "post", post } }) << true;
    QTest::newRow("post table proportional") << sfnt(trueType, { { "post", QByteArray(32, 0) } }) << false;
    QTest::newRow("PANOSE monospaced text face") << sfnt("OTTO", { { "OS/2", panose(2, 9) } }) << true;
    QTest::newRow("PANOSE proportional text face") << sfnt(trueType, { { "OS/2", panose(2, 3) } }) << false;
    // The fourth digit means another thing for a script or a decorative face.
    QTest::newRow("PANOSE of a script face") << sfnt(trueType, { { "OS/2", panose(3, 9) } }) << false;
    // The contents start at 12 + 16 = 28, so 40 bytes hold only the first 12 of the table and end
    // just before isFixedPitch.
    QTest::newRow("table beyond the data") << sfnt(trueType, { { "post", post } }).left(40) << false;
    QTest::newRow("bare CFF") << cff(QByteArray()) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestOdtFontMapping::fixedPitchPrograms()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, fixedPitch);

    QCOMPARE(PdfToOdtConverter::isFixedPitchProgram(program), fixedPitch);
}

// No application object is created: the functions under test are static, and the installed
// families are passed in as a list instead of being asked from the font database.
QTEST_APPLESS_MAIN(TestOdtFontMapping)
#include "test_odt_font_mapping.moc"
