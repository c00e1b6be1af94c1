// Bytes in a named encoding to UTF-8.
