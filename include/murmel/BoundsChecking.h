#pragma once

/* Memory, string, printing and scanning functions that are told the size of their destination and
 * never write beyond it, after Annex K of C11. For C and C++. They keep no state and log nothing.
 *
 * A `size` or `count` is in bytes, or in wide characters for the wide functions.
 */

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

#include <murmel/Export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "Cleared" means all `size` bytes for the memory functions, and the first character for strings. */
enum {
    BC_OK = 0,
    BC_EINVAL = 22,           /* null destination; nothing written */
    BC_ERANGE = 34,           /* size 0 or above the limit; nothing written */
    BC_EINVAL_CLEARED = 150,  /* null source, or a destination string without its terminator */
    BC_ERANGE_CLEARED = 162,  /* the data does not fit, or the count is above the limit */
    BC_EOVERLAP_CLEARED = 182 /* source and destination overlap */
};

#define BC_MAX_LEN 0x7fffffffUL
#define BC_WIDE_MAX_LEN 0x1fffffffUL

/* Returns "1.1.16", and stores 0x510 unless `number` is null. */
MURMEL_API const char* GetVarnixVersion(unsigned short* number);

/* Memory. They return one of the codes above. Where the count is above the size, memset_s fills the
 * whole destination with `value`. */
MURMEL_API int memcpy_s(void* dest, size_t size, const void* source, size_t count);
MURMEL_API int memmove_s(void* dest, size_t size, const void* source, size_t count);
MURMEL_API int memset_s(void* dest, size_t size, int value, size_t count);
MURMEL_API int wmemcpy_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count);
MURMEL_API int wmemmove_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count);

/* The same, without a library call for small counts. The "Tc" forms accept a size above the limit
 * when all else is valid. */
MURMEL_API int memcpy_sOptAsm(void* dest, size_t size, const void* source, size_t count);
MURMEL_API int memcpy_sOptTc(void* dest, size_t size, const void* source, size_t count);
MURMEL_API int memset_sOptAsm(void* dest, size_t size, int value, size_t count);
MURMEL_API int memset_sOptTc(void* dest, size_t size, int value, size_t count);

/* Strings. They return one of the codes above, and take at most `count` characters of the source. */
MURMEL_API int strcpy_s(char* dest, size_t size, const char* source);
MURMEL_API int strncpy_s(char* dest, size_t size, const char* source, size_t count);
MURMEL_API int strcat_s(char* dest, size_t size, const char* source);
MURMEL_API int strncat_s(char* dest, size_t size, const char* source, size_t count);
MURMEL_API int wcscpy_s(wchar_t* dest, size_t size, const wchar_t* source);
MURMEL_API int wcsncpy_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count);
MURMEL_API int wcscat_s(wchar_t* dest, size_t size, const wchar_t* source);
MURMEL_API int wcsncat_s(wchar_t* dest, size_t size, const wchar_t* source, size_t count);

/* Check and clear as strcpy_s and strncpy_s do, but neither test for overlap nor copy. */
MURMEL_API int strcpy_error(char* dest, size_t size, const char* source);
MURMEL_API int strncpy_error(char* dest, size_t size, const char* source, size_t count);

/* The next token, or null. A null `text` goes on from `*context`. */
MURMEL_API char* strtok_s(char* text, const char* delimiters, char** context);
MURMEL_API wchar_t* wcstok_s(wchar_t* text, const wchar_t* delimiters, wchar_t** context);

/* Reads a line of standard input, cut to fit and without its line end. Null at the end of input. */
MURMEL_API char* gets_s(char* buffer, size_t size);

/* Printing. There is no %n and no %a. They return the length of the text; or -1, with the
 * destination emptied, for a bad argument or format and for a text that does not fit. But:
 *   snprintf_s            with count < size keeps the first `count` characters, and returns -1;
 *   snprintf_truncated_s  keeps what fits, and returns its length. */
MURMEL_API int sprintf_s(char* dest, size_t size, const char* format, ...);
MURMEL_API int snprintf_s(char* dest, size_t size, size_t count, const char* format, ...);
MURMEL_API int snprintf_truncated_s(char* dest, size_t size, const char* format, ...);
MURMEL_API int swprintf_s(wchar_t* dest, size_t size, const wchar_t* format, ...);
MURMEL_API int vsprintf_s(char* dest, size_t size, const char* format, va_list arguments);
MURMEL_API int vsnprintf_s(char* dest, size_t size, size_t count, const char* format, va_list arguments);
MURMEL_API int vsnprintf_truncated_s(char* dest, size_t size, const char* format, va_list arguments);
MURMEL_API int vswprintf_s(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments);

/* The printing engines: the length; -1 for an error; -2 for a text that was cut to fit. */
MURMEL_API int SecVsnprintfImpl(char* dest, size_t size, const char* format, va_list arguments);
MURMEL_API int SecVswprintfImpl(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments);

/* Scanning. The pointer of each %c, %s and %[ is followed by its size, an UNSIGNED INT. A field that
 * does not fit is emptied and ends the scan. They return the number of fields assigned; or -1 for a
 * bad argument or format, and if the input ends before the first conversion.
 * The wide forms read a file that can seek as raw wchar_t values. */
MURMEL_API int scanf_s(const char* format, ...);
MURMEL_API int fscanf_s(FILE* stream, const char* format, ...);
MURMEL_API int sscanf_s(const char* text, const char* format, ...);
MURMEL_API int wscanf_s(const wchar_t* format, ...);
MURMEL_API int fwscanf_s(FILE* stream, const wchar_t* format, ...);
MURMEL_API int swscanf_s(const wchar_t* text, const wchar_t* format, ...);
MURMEL_API int vscanf_s(const char* format, va_list arguments);
MURMEL_API int vfscanf_s(FILE* stream, const char* format, va_list arguments);
MURMEL_API int vsscanf_s(const char* text, const char* format, va_list arguments);
MURMEL_API int vwscanf_s(const wchar_t* format, va_list arguments);
MURMEL_API int vfwscanf_s(FILE* stream, const wchar_t* format, va_list arguments);
MURMEL_API int vswscanf_s(const wchar_t* text, const wchar_t* format, va_list arguments);

/* What a scanning engine reads: `stream` if it is set, or else `length` characters at `text`. */
struct SecInputSource {
    FILE* stream;
    const void* text;
    size_t length;
};

/* The scanning engines: the fields assigned; -1 for an early end of input; -2 for an error. */
MURMEL_API int SecInputS(const struct SecInputSource* source, const char* format, va_list arguments);
MURMEL_API int SecInputSW(const struct SecInputSource* source, const wchar_t* format, va_list arguments);

/* For a text that is empty or too long to scan: empties the first destination, if it is a string. */
MURMEL_API void SecClearDestBuf(const char* text, const char* format, va_list arguments);
MURMEL_API void SecClearDestBufW(const wchar_t* text, const wchar_t* format, va_list arguments);

#ifdef __cplusplus
}
#endif
