/* The camera maker's library, libusbvx7406pi.so.1: the only way linescope
 * reaches a camera. This header is the one declaration of its functions; the
 * stand-in library and the tests' recording fake implement the same header,
 * so none of them can drift from what the program calls.
 *
 * Conventions of the library:
 * - A code is signed 32-bit, 0 for success; ls_geterrorstring gives a text
 *   for every code, 0 included.
 * - A text is a zero-terminated string that stays the library's; callers copy
 *   it at once. A null pointer counts as an empty text.
 * - A version word holds the major number in bits 8-15 and the minor number
 *   in bits 0-7; higher bits carry nothing.
 * - Time-outs are the last argument, in milliseconds.
 * - Every function may be called from two threads at once.
 */
#ifndef LINESCOPE_CAMERA_H
#define LINESCOPE_CAMERA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set-up, once and first: the size of the library's frame pipe in bytes and
 * the packet length in bytes the library expects from the camera. */
int32_t ls_initialize(uint32_t buffer_size, int32_t packet_length);

/* Enumeration: the number of cameras found (0 or less: none). Device indexes
 * run from 0 to that number less one, in a stable order. */
int32_t ls_enumdevices(void);
const char *ls_getvendorname(int32_t device_index);
const char *ls_getproductname(int32_t device_index);
const char *ls_getserialnumber(int32_t device_index);
uint32_t ls_getfwversion(int32_t device_index);

/* Opening and closing one camera at a time. */
int32_t ls_opendevicebyindex(int32_t device_index);
int32_t ls_currentdeviceindex(void); /* negative when none is open */
int32_t ls_closedevice(void);

/* Packet length: the library's (set) and the open camera's (get), in bytes. */
int32_t ls_setpacketlength(int32_t packet_length);
int32_t ls_getpacketlength(int32_t *packet_length, uint32_t timeout_ms);

/* Identity of the open camera and of the library. */
int32_t ls_customfirmware(uint32_t *value, uint32_t timeout_ms);
int32_t ls_getpixelcount(void);
const char *ls_getsensorname(void);
uint32_t ls_libversion(void);

/* Settings of the open camera. */
int32_t ls_setstate(uint8_t state, uint32_t timeout_ms); /* 0 stopped, 1 running */
int32_t ls_getstate(uint8_t *state, uint32_t timeout_ms);
int32_t ls_setmode(uint8_t mode, uint32_t timeout_ms); /* 0 one shot, 1 ext. trigger, 2 free running */
int32_t ls_getmode(uint8_t *mode, uint32_t timeout_ms);
int32_t ls_setinttime(uint32_t microseconds, uint32_t timeout_ms);
int32_t ls_getinttime(uint32_t *microseconds, uint32_t timeout_ms);
int32_t ls_setgain(uint8_t step1, uint8_t step2, uint8_t step3, uint32_t timeout_ms);
int32_t ls_getgain(uint8_t *step1, uint8_t *step2, uint8_t *step3, uint32_t timeout_ms);
int32_t ls_setoffset(uint8_t byte1, uint8_t byte2, uint8_t byte3, uint32_t timeout_ms);
int32_t ls_getoffset(uint8_t *byte1, uint8_t *byte2, uint8_t *byte3, uint32_t timeout_ms);
int32_t ls_setcfg1(uint8_t value, uint32_t timeout_ms); /* low 4 bits: frames per packet less 1 */
int32_t ls_getcfg1(uint8_t *value, uint32_t timeout_ms);
int32_t ls_savesettings(uint32_t timeout_ms);

const char *ls_geterrorstring(int32_t code);

/* The frame pipe. ls_waitforpipecount returns once count bytes are waiting or
 * the time-out has passed, with the bytes waiting; ls_getpipe copies at most
 * length bytes, takes them out of the pipe and returns how many it copied;
 * ls_getfps gives the bytes per second delivered into the pipe. */
uint32_t ls_waitforpipecount(uint32_t count, uint32_t timeout_ms);
uint32_t ls_getpipe(uint8_t *buffer, uint32_t length);
uint32_t ls_getfps(void);

#ifdef __cplusplus
}
#endif

#endif
