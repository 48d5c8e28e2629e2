// The checksum file beside a ROM file (NAME.sha256), in the forms the
// systems' own tools write.
#pragma once
#include <string>

// The SHA-256 (lower-case hex) that text gives for the file named fileName,
// "" when text is none of:
//   "DIGEST  NAME", "DIGEST *NAME"   one line of sha256sum; NAME may have a
//                                    folder ("C:\ROMS\NAME", "roms/NAME")
//   "... NAME:" / DIGEST / "CertUtil: ..."
//                                    what "certutil -hashfile NAME SHA256"
//                                    prints; older Windows puts a blank
//                                    between the digest's byte pairs
// Names compare without regard to case; CR LF and a byte order mark (UTF-8,
// or UTF-16 as PowerShell's ">" writes) are taken.
std::string checksumFileDigest(const std::string& text, const std::string& fileName);

// A path's last part: after its last '/' or '\' (a DOS name has neither in a part).
std::string lastPathPart(const std::string& path);

// Whether two names are the same but for the case of their ASCII letters.
bool equalNoCase(const std::string& a, const std::string& b);
