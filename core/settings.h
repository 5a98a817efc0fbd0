// The settings of a run: the values the option scan fills and every subsystem
// reads. Each starts at its value for a run without options.
#pragma once

namespace pelorin {

inline int opt_D = 0, opt_E = 0, opt_i = 0, opt_O = 0, opt_Q = 0, opt_S = 0, opt_W = 0;  // 1 when the option was given
inline int opt_L = -1;               // the -L length in ms; -1 when not given
inline int opt_F = -1;               // the -F fade-out in ms; -1 when not given
inline int opt_v = 0;                // the -v volume in tenths of a dB
inline int opt_k = 0;                // the -k bit rate in kbit/s; 0 when not given
inline const char* opt_o = nullptr;  // the -o file name, or null
inline int fast_mult = 0;            // speed of the generated time against the audio; 1 after the scan unless -q
inline int out_rate = 44100;         // frames per second (-r)
inline int out_mode = 1;             // 0 = 8-bit, 1 = 16-bit (-b); 2 = 16-bit with each sample's bytes swapped,
                                     // set by the WAV header on a big-endian host

}  // namespace pelorin
