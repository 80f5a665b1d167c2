// What bench/home-start's baseline replays: preloaded into courier (LD_PRELOAD), it notes every
// request the app hands to libcurl, as it goes out (curl_multi_add_handle), one line each in the file
// HOME_START_RECORD: "METHOD<TAB>URL<TAB>BODY" (URL with its query string; BODY the form-encoded
// parameters of a POST, "-" when none). Both are URL-encoded text, so neither holds a tab or a line
// end. Nothing else of the app changes: each call goes on to libcurl as it came.
#define _GNU_SOURCE
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kSlots = 64 };

struct Noted {
  CURL* handle;
  char* url;
  const char* body;  // libcurl's own pointer, valid until the transfer ends
  long long bodySize;
  char method[16];
};

static struct Noted noted[kSlots];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static struct Noted* slotFor(CURL* handle) {
  struct Noted* free_ = NULL;
  for (int i = 0; i < kSlots; ++i) {
    if (noted[i].handle == handle) return &noted[i];
    if (!noted[i].handle && !free_) free_ = &noted[i];
  }
  if (free_) {
    memset(free_, 0, sizeof *free_);
    free_->handle = handle;
    strcpy(free_->method, "GET");
    free_->bodySize = -1;
  }
  return free_;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static CURLcode (*real)(CURL*, CURLoption, ...);
  if (!real) real = (CURLcode(*)(CURL*, CURLoption, ...))dlsym(RTLD_NEXT, "curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  // Every option's value is one word (long, pointer or curl_off_t) on this machine's calling convention.
  void* value = va_arg(ap, void*);
  va_end(ap);
  pthread_mutex_lock(&lock);
  struct Noted* n = slotFor(handle);
  if (n) {
    switch (option) {
      case CURLOPT_URL:
        free(n->url);
        n->url = value ? strdup((const char*)value) : NULL;
        break;
      case CURLOPT_POSTFIELDS:
        n->body = (const char*)value;
        if (strcmp(n->method, "GET") == 0) strcpy(n->method, "POST");
        break;
      case CURLOPT_POSTFIELDSIZE_LARGE: n->bodySize = (long long)(curl_off_t)(intptr_t)value; break;
      case CURLOPT_POST: strcpy(n->method, "POST"); break;
      case CURLOPT_HTTPGET: strcpy(n->method, "GET"); break;
      case CURLOPT_CUSTOMREQUEST:
        if (value) snprintf(n->method, sizeof n->method, "%s", (const char*)value);
        break;
      default: break;
    }
  }
  pthread_mutex_unlock(&lock);
  return real(handle, option, value);
}

void curl_easy_reset(CURL* handle) {
  static void (*real)(CURL*);
  if (!real) real = (void (*)(CURL*))dlsym(RTLD_NEXT, "curl_easy_reset");
  pthread_mutex_lock(&lock);
  for (int i = 0; i < kSlots; ++i) {
    if (noted[i].handle == handle) {
      free(noted[i].url);
      memset(&noted[i], 0, sizeof noted[i]);
    }
  }
  pthread_mutex_unlock(&lock);
  real(handle);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  static CURLMcode (*real)(CURLM*, CURL*);
  if (!real) real = (CURLMcode(*)(CURLM*, CURL*))dlsym(RTLD_NEXT, "curl_multi_add_handle");
  const char* file = getenv("HOME_START_RECORD");
  pthread_mutex_lock(&lock);
  struct Noted* n = slotFor(handle);
  if (file && n && n->url) {
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      size_t bodySize = n->body ? (n->bodySize >= 0 ? (size_t)n->bodySize : strlen(n->body)) : 0;
      size_t size = strlen(n->method) + strlen(n->url) + bodySize + 8;
      char* line = malloc(size);
      if (line) {
        int len = snprintf(line, size, "%s\t%s\t", n->method, n->url);
        if (bodySize) memcpy(line + len, n->body, bodySize);
        else line[len++] = '-';
        len += (int)bodySize;
        line[len++] = '\n';
        if (write(fd, line, (size_t)len) != len) { /* a short note only spoils the baseline's plan */ }
        free(line);
      }
      close(fd);
    }
  }
  pthread_mutex_unlock(&lock);
  return real(multi, handle);
}
