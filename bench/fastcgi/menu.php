<?php
// The demo's menu page (the template tm/menu) as a PHP site would write it, from the same SQLite file: the
// paintings with their titles, artists and years, and for a visitor who has logged in (a PHP session) the
// user's name. Its bytes are those Morvane sends for the same page.
$db = new SQLite3($_SERVER['MORVANE_BENCH_DB'], SQLITE3_OPEN_READONLY);
// The connection servers write the same file: a reader waits out their short locks, as a site's would.
$db->busyTimeout(5000);
// A visitor without a session is named nowhere on the page, as on Morvane's public sessions.
$user = null;
if (isset($_COOKIE[session_name()])) {
  session_start(['read_and_close' => true]);
  $user = $_SESSION['user'] ?? null;
}
$rows = $db->query("SELECT o.oid, t.value AS title, a.value AS artist, y.value AS year FROM objects o
  JOIN attributes t ON t.oid = o.oid AND t.name = 'title'
  JOIN attributes a ON a.oid = o.oid AND a.name = 'artist'
  JOIN attributes y ON y.oid = o.oid AND y.name = 'year'
  WHERE o.class = 'Gallery::Painting' ORDER BY o.id");
header('Content-type: text/html');
header('Cache-control: no-cache');
$h = fn($text) => htmlspecialchars($text, ENT_QUOTES | ENT_HTML5);
echo "\r\n<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Morvane demo: the gallery</title>\n";
echo "<link rel=\"stylesheet\" href=\"/demo.css\"></head>\n<body>\n<h1>The gallery</h1>\n";
if ($user !== null) echo '<p class="user">Logged in as <b id="username">', $h($user), "</b>.</p>";
echo "\n<ul class=\"paintings\">\n";
$any = false;
while ($row = $rows->fetchArray(SQLITE3_ASSOC)) {
  $any = true;
  echo '<li><a href="/cgi-bin/zdb-get.exe?WIT_template=tm/painting&amp;WIT_oid=', $h($row['oid']), '">',
    $h($row['title']), "</a>\n by ", $h($row['artist']), ', ', $h($row['year']), "</li>\n";
}
echo "</ul>\n";
if (!$any) echo '<p>The gallery is empty.</p>';
echo "\n<p><a href=\"/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Document::notes&amp;WIT_ctype=text/plain\">The curator's\n",
  "notes</a> and <a href=\"/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Image::logo&amp;WIT_ctype=image/png\">the\n",
  "gallery's sign</a>: multimedia objects, streamed from the database as they are.</p>\n",
  "<p><a id=\"logout\" href=\"/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html\">Log out</a></p>\n</body></html>\n\r\n";
