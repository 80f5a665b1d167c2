// bench/home-start's baseline: the launch's gateway calls made with raw libcurl on one connection
// (one easy handle), then exit. The bench links it against every library courier names, so it pays
// the same loading before main().
//
//   home-start-baseline PLAN SECRET CA_FILE
//
// PLAN: the app's own requests of a launch, as bench/home-start-record.c noted them. Each is sent
// again as the app sent it (method, URL, parameters), stamped now and signed anew with SECRET (the
// gateway refuses an old stamp and a repeated signed login), and with the session and user its own
// login's answer names in place of the app's. Exits 1, naming the call, when any answer is not a
// success: the baseline must not be timing refusals.
#define _GNU_SOURCE
#include <curl/curl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxParams = 64 };

struct Param {
  char* key;
  char* value;
};

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static char* decoded(const char* s, size_t n) {
  char* out = malloc(n + 1);
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '+') {
      out[o++] = ' ';
    } else if (s[i] == '%' && i + 2 < n && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out[o++] = (char)(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out[o++] = s[i];
    }
  }
  out[o] = 0;
  return out;
}

static int parseForm(const char* text, struct Param* params) {
  int count = 0;
  while (*text && count < kMaxParams) {
    const char* end = strchr(text, '&');
    size_t n = end ? (size_t)(end - text) : strlen(text);
    const char* eq = memchr(text, '=', n);
    size_t keyLen = eq ? (size_t)(eq - text) : n;
    params[count].key = decoded(text, keyLen);
    params[count].value = eq ? decoded(eq + 1, n - keyLen - 1) : strdup("");
    ++count;
    text += n + (end ? 1 : 0);
  }
  return count;
}

static void append(char** buf, size_t* len, size_t* cap, const char* s, size_t n) {
  if (*len + n + 1 > *cap) {
    *cap = (*len + n + 1) * 2;
    *buf = realloc(*buf, *cap);
  }
  memcpy(*buf + *len, s, n);
  *len += n;
  (*buf)[*len] = 0;
}

static void appendEncoded(char** buf, size_t* len, size_t* cap, const char* s) {
  static const char hex[] = "0123456789ABCDEF";
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      append(buf, len, cap, (const char*)&c, 1);
    } else {
      char e[3] = {'%', hex[c >> 4], hex[c & 15]};
      append(buf, len, cap, e, 3);
    }
  }
}

// The gateway's order of keys: runs of digits compare by their value.
static void naturalKey(const char* s, char* out, size_t cap) {
  size_t o = 0;
  while (*s && o + 41 < cap) {
    if (*s >= '0' && *s <= '9') {
      size_t run = strspn(s, "0123456789");
      for (size_t pad = run < 40 ? 40 - run : 0; pad > 0; --pad) out[o++] = '0';
      memcpy(out + o, s, run);
      o += run;
      s += run;
    } else {
      out[o++] = *s++;
    }
  }
  out[o] = 0;
}

static int byKey(const void* a, const void* b) {
  char ka[512], kb[512];
  naturalKey(((const struct Param*)a)->key, ka, sizeof ka);
  naturalKey(((const struct Param*)b)->key, kb, sizeof kb);
  return strcmp(ka, kb);
}

static void setParam(struct Param* params, int count, const char* key, const char* value) {
  for (int i = 0; i < count; ++i) {
    if (strcmp(params[i].key, key) == 0) {
      free(params[i].value);
      params[i].value = strdup(value);
    }
  }
}

// The text of `"key":"..."` in a JSON reply (enough for the ids the login hands out).
static char* jsonText(const char* json, const char* key) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* at = strstr(json, pattern);
  if (!at) return NULL;
  at += strlen(pattern);
  const char* end = strchr(at, '"');
  return end ? strndup(at, (size_t)(end - at)) : NULL;
}

static size_t collect(char* data, size_t size, size_t n, void* out) {
  char** body = out;
  size_t old = *body ? strlen(*body) : 0;
  *body = realloc(*body, old + size * n + 1);
  memcpy(*body + old, data, size * n);
  (*body)[old + size * n] = 0;
  return size * n;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: home-start-baseline PLAN SECRET CA_FILE\n");
    return 2;
  }
  FILE* plan = fopen(argv[1], "r");
  if (!plan) return 2;
  const char* secret = argv[2];
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[3]);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  char* session = NULL;
  char* user = NULL;
  char* line = NULL;
  size_t lineCap = 0;
  int call = 0;
  while (getline(&line, &lineCap, plan) > 0) {
    ++call;
    line[strcspn(line, "\n")] = 0;
    char* method = strtok(line, "\t");
    char* url = strtok(NULL, "\t");
    char* body = strtok(NULL, "\t");
    if (!method || !url || !body) return 2;
    int post = strcmp(method, "POST") == 0;
    char* query = strchr(url, '?');
    if (query) *query++ = 0;
    struct Param params[kMaxParams];
    int count = parseForm(post ? (strcmp(body, "-") == 0 ? "" : body) : (query ? query : ""), params);

    char stamp[32];
    time_t now = time(NULL) + 8 * 3600;  // the service's zone, which keeps no summer time
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    setParam(params, count, "timestamp", stamp);
    if (session) setParam(params, count, "session_code", session);
    if (user) {
      setParam(params, count, "user_id", user);
      setParam(params, count, "open_id", user);
    }
    qsort(params, (size_t)count, sizeof params[0], byKey);
    char* text = NULL;
    size_t len = 0, cap = 0;
    append(&text, &len, &cap, secret, strlen(secret));
    for (int i = 0; i < count; ++i) {
      if (strcmp(params[i].key, "sign") == 0) continue;
      append(&text, &len, &cap, params[i].key, strlen(params[i].key));
      append(&text, &len, &cap, params[i].value, strlen(params[i].value));
    }
    append(&text, &len, &cap, secret, strlen(secret));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    EVP_Digest(text, len, digest, &digestLen, EVP_md5(), NULL);
    char sign[33];
    for (unsigned i = 0; i < 16; ++i) snprintf(sign + 2 * i, 3, "%02X", digest[i]);
    setParam(params, count, "sign", sign);
    free(text);

    char* form = NULL;
    len = cap = 0;
    append(&form, &len, &cap, "", 0);
    for (int i = 0; i < count; ++i) {
      if (i) append(&form, &len, &cap, "&", 1);
      appendEncoded(&form, &len, &cap, params[i].key);
      append(&form, &len, &cap, "=", 1);
      appendEncoded(&form, &len, &cap, params[i].value);
    }
    char* target = NULL;
    size_t tlen = 0, tcap = 0;
    append(&target, &tlen, &tcap, url, strlen(url));
    if (!post && count > 0) {
      append(&target, &tlen, &tcap, "?", 1);
      append(&target, &tlen, &tcap, form, len);
    }
    char* reply = NULL;
    curl_easy_setopt(curl, CURLOPT_URL, target);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (post) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long)len);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form);
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* api = "?";
    for (int i = 0; i < count; ++i) {
      if (strcmp(params[i].key, "method") == 0) api = params[i].value;
    }
    if (rc != CURLE_OK || status != 200 || !reply || strstr(reply, "\"error_response\"") ||
        strstr(reply, "\"is_success\":false")) {
      fprintf(stderr, "home-start-baseline: call %d (%s) failed: %s %ld %s\n", call, api, curl_easy_strerror(rc),
              status, reply ? reply : "");
      return 1;
    }
    if (!session) {
      session = jsonText(reply, "session_id");
      user = session ? jsonText(reply, "qz_user_id") : NULL;
    }
    free(reply);
    free(form);
    free(target);
    for (int i = 0; i < count; ++i) {
      free(params[i].key);
      free(params[i].value);
    }
  }
  curl_easy_cleanup(curl);
  return 0;
}
