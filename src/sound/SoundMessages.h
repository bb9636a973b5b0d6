#pragma once

// Texts of the sound-file layer's errors. Each holds one %s, the path the file was
// opened with; the blank before " ." and " 's" is part of the wording. When the
// system gave a reason, fileError (SoundFile.h) adds it after the text in
// brackets: "Failed to open x.wav . (No such file or directory)".

// Opening, transfers, closing.
inline constexpr const char* kFileTypeNotSupported = "File type of %s not supported.";
inline constexpr const char* kBitRateNotSupported = "%s 's bit rate not supported.";
inline constexpr const char* kFailedToLocate = "Failed to locate properly in %s .";
inline constexpr const char* kFailedToOpen = "Failed to open %s .";
inline constexpr const char* kFailedToWrite = "Failed to write to %s .";
inline constexpr const char* kFailedToRead = "Failed to read from %s .";
inline constexpr const char* kFailedToClose = "Failed to close %s .";

// The reason given when a read stops at the end of the file (the system has none).
inline constexpr const char* kEndOfFileReason = "end of file";

// Reading a WAV header.
inline constexpr const char* kNotValidWav = "%s is not a valid WAV file.";
inline constexpr const char* kNoFormatChunk = "%s has no format chunk.";
inline constexpr const char* kUnreadableFormatChunk = "%s has an unreadable format chunk.";
inline constexpr const char* kNoDataChunk = "%s has no data chunk.";
inline constexpr const char* kEmptyDataChunk = "%s has an empty data chunk.";
inline constexpr const char* kFormatChunkTooShort = "%s has a format chunk shorter than 16 bytes.";
inline constexpr const char* kUnsupportedSampleFormat =
    "%s has an unsupported sample format (only integer PCM and IEEE float are read).";
inline constexpr const char* kUnsupportedChannels = "%s must have one or two channels.";
inline constexpr const char* kInvalidSampleRate = "%s has an invalid sample rate.";

// Other containers, read and written through libsndfile.
inline constexpr const char* kNoSamples = "%s holds no samples.";
inline constexpr const char* kFlacDepthNotSupported =
    "FLAC holds 16 or 24 bits per sample: %s cannot be written at 32 bits or as float.";

// Writing a WAV header and finishing the file.
inline constexpr const char* kFailedToCreateRiff = "Failed to create %s 's RIFF parent segment.";
inline constexpr const char* kFailedToCreateFmt = "Failed to create %s 's fmt segment.";
inline constexpr const char* kFailedToWriteFormat = "Failed to write %s 's format segment.";
inline constexpr const char* kFailedToCreateData = "Failed to create %s 's data segment.";
inline constexpr const char* kFailedToAscendData = "Failed to ascend out of %s 's DATA chunk.";
inline constexpr const char* kFailedToAscendWave = "Failed to ascend out of %s 's WAVE chunk.";
