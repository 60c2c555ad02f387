'use client';

import { NeedProfile } from '@/components/NeedProfile';
import { SellerSearch } from '@/components/SellerSearch';

export default function SellersPage() {
  return <NeedProfile>{(p) => <SellerSearch profile={p} />}</NeedProfile>;
}
