<?php
// A multimedia object as a PHP site would serve it from the same SQLite file: its content type and length,
// then its pieces in order.
$db = new SQLite3($_SERVER['MORVANE_BENCH_DB'], SQLITE3_OPEN_READONLY);
// The connection servers write the same file: a reader waits out their short locks, as a site's would.
$db->busyTimeout(5000);
$media = $db->prepare('SELECT content_type, size FROM media WHERE oid = :oid');
$media->bindValue(':oid', $_GET['oid'] ?? '', SQLITE3_TEXT);
$row = $media->execute()->fetchArray(SQLITE3_ASSOC);
if ($row === false) {
  http_response_code(404);
  exit;
}
header('Content-type: ' . $row['content_type']);
header('Content-Length: ' . $row['size']);
$pieces = $db->prepare('SELECT bytes FROM media_pieces WHERE oid = :oid ORDER BY seq');
$pieces->bindValue(':oid', $_GET['oid'], SQLITE3_TEXT);
$result = $pieces->execute();
while ($piece = $result->fetchArray(SQLITE3_NUM)) echo $piece[0];
