-- Merged queries and IN / NOT IN sub-selects.
CREATE TABLE t (a INTEGER);
CREATE TABLE u (b INTEGER);
CREATE TABLE part (id INTEGER, name VARCHAR(20), price INTEGER);
CREATE TABLE stock (pc INTEGER, part_id INTEGER, qty INTEGER);
INSERT INTO t VALUES (1);
INSERT INTO t VALUES (1);
INSERT INTO t VALUES (2);
INSERT INTO u VALUES (2);
INSERT INTO u VALUES (3);
INSERT INTO part VALUES (3, 'ram', 40);
INSERT INTO part VALUES (1, 'cpu', 200);
INSERT INTO part VALUES (2, 'disk', 90);
INSERT INTO part VALUES (4, 'fan', 15);
INSERT INTO stock VALUES (1, 1, 1);
INSERT INTO stock VALUES (1, 3, 4);
INSERT INTO stock VALUES (2, 1, 2);
INSERT INTO stock VALUES (3, 3, 8);
INSERT INTO stock VALUES (5, 9, 1);
-- The four kinds sqlite3 shares, ordered after the last query.
SELECT a FROM t UNION SELECT b FROM u ORDER BY 1;
SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1;
SELECT a FROM t INTERSECT SELECT b FROM u ORDER BY 1;
SELECT a FROM t EXCEPT SELECT b FROM u ORDER BY 1;
SELECT b FROM u EXCEPT SELECT a FROM t ORDER BY 1 DESC;
-- Chains, several columns, joins and WHERE in the merged queries.
SELECT a FROM t UNION SELECT b FROM u EXCEPT SELECT a FROM t ORDER BY 1;
SELECT a FROM t INTERSECT SELECT b FROM u UNION SELECT part_id FROM stock ORDER BY 1;
SELECT id, name FROM part WHERE price > 50 UNION SELECT p.id, p.name FROM part p, stock s WHERE p.id = s.part_id ORDER BY 2;
SELECT part_id, qty FROM stock UNION ALL SELECT id, price FROM part WHERE id < 3 ORDER BY 1, 2;
SELECT name FROM part EXCEPT SELECT p.name FROM part p INNER JOIN stock s ON p.id = s.part_id ORDER BY 1;
-- IN and NOT IN sub-selects, alone and beside other conditions.
SELECT * FROM t WHERE a IN (SELECT b FROM u);
SELECT * FROM t WHERE a NOT IN (SELECT b FROM u);
SELECT name FROM part WHERE id IN (SELECT part_id FROM stock WHERE qty > 1) ORDER BY name;
SELECT name, price FROM part WHERE price < 100 AND id NOT IN (SELECT part_id FROM stock) ORDER BY 1;
SELECT pc, qty FROM stock WHERE part_id IN (SELECT id FROM part WHERE price > 30) OR qty = 1 ORDER BY 1, 2;
DELETE FROM stock WHERE part_id NOT IN (SELECT id FROM part);
SELECT * FROM stock ORDER BY pc, part_id;
