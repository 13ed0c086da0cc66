// Linked programs kept as the driver's own binaries (OpenGL 4.1 program
// binaries), so that a program linked once is loaded rather than compiled
// again: in memory for the rest of the process (another context, a new
// instance after the last one went) and in a folder on disk for the next
// process. A binary belongs to one driver: it is keyed by the driver's
// vendor, renderer and version strings and by both sources, and is used
// only where all of them are the same.
//
// On disk, one file per program in the folder given (SetProgramBinaryFolder;
// none: memory only), named by a hash of its key, holding the key's hashes
// and the driver strings to check, the binary's format, length and a
// checksum, and the binary. A file is written under a name of its own and
// then renamed, so that a reader never sees half of one. A file that does
// not check out is ignored, a binary the driver rejects is dropped (from
// memory and disk) and the program is compiled from its sources again.
// Writing is best effort: a folder that cannot be made, a full disk or a
// read-only folder only means the binary is not kept there.
//
// Drivers without binary formats (GL_NUM_PROGRAM_BINARY_FORMATS 0, as Mesa
// with its shader cache off) keep nothing, and neither does Mesa with its
// cache on: its own disk cache serves sooner (program_binaries.cpp).
#pragma once

#include <string>

#include "sdk/gl.h"

namespace ffglex {

// The folder of the program files (created when first written to), or ""
// for memory only. Takes effect for the programs linked after the call.
void SetProgramBinaryFolder(std::string folder);

// A program linked from a kept binary of these sources for the current
// context's driver, or 0 when none is kept or the driver rejects it (then
// dropped). The program is ready to use, as after a successful link.
GLuint LoadProgramBinary(const std::string& vertexSource, const std::string& fragmentSource);

// Asks a program for its binary before it is linked (some drivers give one
// only then).
void MarkBinaryRetrievable(GLuint program);

// Keeps the binary of a program just linked from these sources.
void KeepProgramBinary(GLuint program, const std::string& vertexSource, const std::string& fragmentSource);

// What the store did in this process (tests and benchmarks).
struct ProgramBinaryCounts {
  int loadedFromMemory = 0;
  int loadedFromDisk = 0;
  int rejected = 0;  // binaries the driver would not take
  int kept = 0;      // binaries taken from the driver
  int written = 0;   // files written
};
ProgramBinaryCounts ProgramBinaryStoreCounts();

// The file a program of these sources is kept in for the current context's
// driver ("" without a folder), and forgetting what is kept in memory, for
// tests.
std::string ProgramBinaryPath(const std::string& vertexSource, const std::string& fragmentSource);
void ForgetProgramBinariesInMemory();

// Keeps binaries on drivers that would otherwise keep none of ours (Mesa),
// for tests of the store on the software renderer.
void KeepProgramBinariesOnEveryDriver(bool every);

}  // namespace ffglex
