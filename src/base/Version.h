#pragma once

// The program's version, as `kex --version` prints it ("0.7.1").
const char* kexVersion();
