<?php
// The catalogue page (bench/fastcgi/list.mustache) as a PHP site would write it, from the same SQLite file:
// a hundred items with their names, prices and texts. A visitor who has logged in (a PHP session) has the
// session read as the menu page does. Its bytes are those Morvane sends for the same page.
$db = new SQLite3($_SERVER['MORVANE_BENCH_DB'], SQLITE3_OPEN_READONLY);
// The connection servers write the same file: a reader waits out their short locks, as a site's would.
$db->busyTimeout(5000);
if (isset($_COOKIE[session_name()])) session_start(['read_and_close' => true]);
$rows = $db->query("SELECT o.oid, n.value AS name, p.value AS price, t.value AS text FROM objects o
  JOIN attributes n ON n.oid = o.oid AND n.name = 'name'
  JOIN attributes p ON p.oid = o.oid AND p.name = 'price'
  JOIN attributes t ON t.oid = o.oid AND t.name = 'text'
  WHERE o.class = 'Bench::Item' ORDER BY o.id");
header('Content-type: text/html');
header('Cache-control: no-cache');
$h = fn($text) => htmlspecialchars($text, ENT_QUOTES | ENT_HTML5);
echo "\r\n<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Morvane bench: the catalogue</title></head>\n";
echo "<body>\n<h1>The catalogue</h1>\n<table class=\"items\">\n";
while ($row = $rows->fetchArray(SQLITE3_ASSOC)) {
  echo '<tr><td><a href="/cgi-bin/zdb-get.exe?WIT_template=tm/painting&amp;WIT_oid=', $h($row['oid']), '">',
    $h($row['name']), '</a></td><td>', $h($row['price']), '</td><td>', $h($row['text']), "</td></tr>\n";
}
echo "</table>\n</body></html>\n\r\n";
