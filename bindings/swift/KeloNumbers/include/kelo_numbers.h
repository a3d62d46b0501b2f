/* Reading a JSON number's text as a double for the Swift package's event
 * reader: correctly rounded, in the C locale whatever locale the app has set. */
#ifndef KELO_NUMBERS_H
#define KELO_NUMBERS_H
#ifdef __cplusplus
extern "C" {
#endif
/* The double the text from s to limit starts with; *end is where the number
 * ends (s when there is none). */
double kelo_swift_read_double(const char* s, const char* limit, const char** end);
#ifdef __cplusplus
}
#endif
#endif
