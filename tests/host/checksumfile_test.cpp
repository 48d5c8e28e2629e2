#include <gtest/gtest.h>

#include <string>

#include "host/checksumfile.h"

namespace {

const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// Older certutil: a blank between the byte pairs.
std::string pairs(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += (i ? " " : "") + hex.substr(i, 2);
  return out;
}

std::string utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

const std::string done = "CertUtil: -hashfile command completed successfully.";

TEST(ChecksumFile, TheFormsOfSha256sumAndCertutilForTheirFileOnly) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      // sha256sum, text and binary mode, with a folder of either system.
      {digest + "  CRW4816A.BIN\n", true},
      {digest + " *crw4816a.bin\r\n", true},
      {upper(digest) + "\troms/CRW4816A.BIN", true},
      {digest + " *C:\\ROMS\\CRW4816A.BIN\r\n", true},
      {digest + " *R:\\CRW4816A.BIN", true},
      {digest + "  \\CRW4816A.BIN", true},
      // certutil -hashfile, new and old, named with or without a folder.
      {"SHA256 hash of CRW4816A.BIN:\r\n" + digest + "\r\n" + done + "\r\n", true},
      {"SHA256 hash of file C:\\CRW4816A.BIN:\r\n" + pairs(digest) + " \r\n" + done + "\r\n", true},
      {"SHA256-Hash von R:\\roms\\crw4816a.bin:\n" + upper(digest) + "\n", true},
      {"SHA256 hash of CRW4816A.BIN:\r\n" + digest + "\r\n\r\n", true},
      {"\xEF\xBB\xBF" + digest + "  CRW4816A.BIN\n", true},
      {utf16("SHA256 hash of CRW4816A.BIN:\r\n" + digest + "\r\n" + done + "\r\n"), true},
      // Not for this file, not one file's, not SHA-256, not these forms.
      {"", false},
      {digest + "\n", false},
      {digest + "  OTHER.BIN\n", false},
      {digest + "  XCRW4816A.BIN\n", false},
      {digest + "CRW4816A.BIN\n", false},
      {digest.substr(1) + "  CRW4816A.BIN\n", false},
      {digest + "  CRW4816A.BIN\n" + digest + "  CRW4816A.BIN\n", false},
      {"SHA256 (CRW4816A.BIN) = " + digest + "\n", false},
      {"SHA256 hash of OTHER.BIN:\r\n" + digest + "\r\n" + done + "\r\n", false},
      {"SHA256 hash of XCRW4816A.BIN:\r\n" + digest + "\r\n" + done + "\r\n", false},
      {"SHA256 hash of CRW4816A.BIN\r\n" + digest + "\r\n" + done + "\r\n", false},
      {"SHA1 hash of CRW4816A.BIN:\r\nda39a3ee5e6b4b0d3255bfef95601890afd80709\r\n" + done + "\r\n", false},
      {"SHA256 hash of CRW4816A.BIN:\r\n" + digest.substr(2) + "\r\n" + done + "\r\n", false},
      {"SHA256 hash of CRW4816A.BIN:\r\n" + digest + "\r\n" + "something else\r\n", false},
      {"SHA256 hash of CRW4816A.BIN:\r\n" + digest + "-\r\n" + done + "\r\n", false},
      {"CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2 ERROR_FILE_NOT_FOUND)\r\n" + done + "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(checksumFileDigest(c.text, "CRW4816A.BIN"), c.taken ? digest : "");
  }
}

TEST(ChecksumFile, TheLastPartOfAPathOfEitherSystem) {
  EXPECT_EQ(lastPathPart("C:\\CRW4816A.BIN"), "CRW4816A.BIN");
  EXPECT_EQ(lastPathPart("\\\\srv\\share\\ROMS/CRW4816A.BIN"), "CRW4816A.BIN");
  EXPECT_EQ(lastPathPart("/media/stick/CRW4816A.BIN"), "CRW4816A.BIN");
  EXPECT_EQ(lastPathPart("CRW4816A.BIN"), "CRW4816A.BIN");
}

}  // namespace
